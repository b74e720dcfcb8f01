// The walk over a page's content operators that tells a scanned page (one
// image XObject drawn over the page, maybe under a matrix, clipping, forms or
// invisible OCR text) from anything else. O(operators); the hot loop is the
// parser's callback per object.
#include "io/pdf_content.h"

#include <cmath>
#include <set>
#include <vector>

namespace qxtool {
namespace {

// A PDF matrix, the identity by default: a point (x, y) goes to (a x + c y + e, b x + d y + f).
struct Matrix {
    double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
};

// `m` applied first, then `n`: the matrix `cm` makes current.
Matrix times(const Matrix &m, const Matrix &n) {
    // The order matters: a scaling by 612 and 792 followed by a shift of (10, 20) gives {612, 0,
    // 0, 792, 10, 20}, while the shift followed by the scaling would move the origin to (6120,
    // 15840).
    return {m.a * n.a + m.b * n.c, m.a * n.b + m.b * n.d, m.c * n.a + m.d * n.c,
            m.c * n.b + m.d * n.d, m.e * n.a + m.f * n.c + n.e, m.e * n.b + m.f * n.d + n.f};
}

// The part of the graphics state the walk needs. It is copied whole by `q`, on entering a form and
// when the image is drawn. The defaults are those a page starts with, black fill included.
struct GraphicsState {
    Matrix ctm;
    long long textMode = 0;  // 3 and 7 paint nothing
    bool fillBlack = true;
};

// Operators that neither paint nor change what an image would show.
const std::set<std::string> &neutralOperators() {
    // G, RG, K, CS, SC and SCN set only the stroking colour, which an image never uses. The text
    // operators here only position or style text; whether text shows is decided where it is drawn.
    static const std::set<std::string> ops = {
        "m",  "l",  "c",  "v",   "y",  "h",  "re",  "W",   "W*", "n",  "w",  "J",  "j",
        "M",  "d",  "ri", "i",   "BT", "ET", "Tc",  "Tw",  "Tz", "TL", "Tf", "Ts", "Td",
        "TD", "Tm", "T*", "BMC", "BDC", "EMC", "MP", "DP", "BX", "EX", "G",  "RG", "K",
        "CS", "SC", "SCN", "d0", "d1"};
    return ops;
}

// Any one of these ends the walk. The text-showing operators are missing because their effect
// depends on the text mode, which apply checks.
const std::set<std::string> &paintingOperators() {
    static const std::set<std::string> ops = {"S", "s", "f", "F", "f*", "B", "B*", "b",
                                              "b*", "sh", "BI", "ID", "EI"};
    return ops;
}

// False for anything that is not a number, so a malformed operand never passes as a match.
bool numberIs(QPDFObjectHandle o, double v) {
    double x = 0;
    return o.getValueAsNumber(x) && x == v;
}

// What the walk found, shared by a page's walk and those of its forms.
struct Findings {
    // Doubles as the verdict: once it is not empty, the page is not a scanned page. The first
    // reason found is kept.
    std::string other;  // what else the page holds, once found
    bool haveImage = false;
    QPDFObjectHandle image;
    GraphicsState atImage;
    // Counts over the whole page, not per level, so many forms side by side are limited as well as
    // nested ones.
    int forms = 0;  // walked so far
    double page[4] = {0, 0, 0, 0};  // the visible box: x0, y0, x1, y1
};

// One percent of the extent but at least one unit: 6.12 for a width of 612, and 1 for a width of
// 50.
double tolerance(double extent) { return std::fmax(1.0, 0.01 * extent); }

// Forms inside forms deeper than this, or more of them, are not a scanned
// page (and bound the work a hostile page can ask for).
constexpr int kMaxFormDepth = 8;
constexpr int kMaxForms = 64;

// Reads one content stream: operands pile up until their operator arrives, and apply then updates
// the state, draws or stops. Each form gets a walk of its own, with its own state and stack, while
// `found_` is shared, so an image or an objection inside a form counts for the page.
class ContentWalk : public QPDFObjectHandle::ParserCallbacks {
public:
    ContentWalk(QPDFObjectHandle resources, Findings &found, const GraphicsState &start, int depth)
        : resources_(resources), found_(found), state_(start), depth_(depth) {}

    void handleObject(QPDFObjectHandle object) override {
        if (!object.isOperator()) {
            // The operators read here take at most 6 operands. Dropping those past 16 bounds the
            // memory and still leaves a count that fails the exact checks.
            if (operands_.size() < 16) operands_.push_back(object);
            return;
        }
        apply(object.getOperatorValue());
        operands_.clear();
    }
    void handleEOF() override {}

private:
    // Ends only the parse in progress. form passes the stop on to the walk around it.
    void stop(const std::string &why) {
        if (found_.other.empty()) found_.other = why;
        terminateParsing();
    }

    // Succeeds only with exactly `n` operands, all numbers. On failure `out` may be partly filled.
    bool numbers(size_t n, double *out) {
        if (operands_.size() != n) return false;
        for (size_t i = 0; i < n; ++i)
            if (!operands_[i].getValueAsNumber(out[i])) return false;
        return true;
    }

    // Looks up the single name operand in one category of the resources. Every kind of failure
    // gives a null object, so callers need only test the type they expect.
    QPDFObjectHandle resource(const char *kind) {
        if (operands_.size() != 1 || !operands_[0].isName() || !resources_.isDictionary()) {
            return QPDFObjectHandle::newNull();
        }
        QPDFObjectHandle group = resources_.getKey(kind);
        if (!group.isDictionary()) return QPDFObjectHandle::newNull();
        return group.getKey(operands_[0].getName());
    }

    void draw() {
        QPDFObjectHandle x = resource("/XObject");
        if (!x.isStream()) return stop("a missing XObject");
        QPDFObjectHandle subtype = x.getDict().getKey("/Subtype");
        if (subtype.isNameAndEquals("/Form")) return form(x);
        if (!subtype.isNameAndEquals("/Image")) return stop("an XObject that is neither image nor form");
        // The same image drawn twice also counts as more than one.
        if (found_.haveImage) return stop("more than one image");
        found_.haveImage = true;
        found_.image = x;
        // A copy taken now, because a later `Q` or `cm` changes state_.
        found_.atImage = state_;
    }

    // A form (OCR layers often come as one) is walked under its matrix and
    // resources, or the page's when it has none.
    void form(QPDFObjectHandle x) {
        // The page itself is at depth 0, so eight levels of forms are walked and a ninth is
        // refused; likewise 64 forms pass and the 65th does not.
        if (depth_ >= kMaxFormDepth || ++found_.forms > kMaxForms) return stop("forms nested too deeply or too many");
        QPDFObjectHandle d = x.getDict();
        // The form works on a copy, so nothing it sets leaks back into the stream that drew it.
        GraphicsState inner = state_;
        QPDFObjectHandle matrix = d.getKey("/Matrix");
        if (matrix.isArray() && matrix.getArrayNItems() == 6) {
            double m[6];
            for (int i = 0; i < 6; ++i)
                if (!matrix.getArrayItem(i).getValueAsNumber(m[i])) return stop("a malformed form matrix");
            // Form space is mapped by the form's matrix first and then by the matrix current at
            // the drawing.
            inner.ctm = times({m[0], m[1], m[2], m[3], m[4], m[5]}, inner.ctm);
        }
        // Its bounding box clips: it must leave the whole page visible.
        QPDFObjectHandle bbox = d.getKey("/BBox");
        if (!bbox.isRectangle()) return stop("a form without a bounding box");
        const QPDFObjectHandle::Rectangle b = bbox.getArrayAsRectangle();
        const Matrix &m = inner.ctm;
        // With only scaling and shifting left, two opposite corners are enough to place the box on
        // the page.
        if (m.b != 0 || m.c != 0) return stop("a turned form");
        const double xa = m.a * b.llx + m.e, xb = m.a * b.urx + m.e, ya = m.d * b.lly + m.f, yb = m.d * b.ury + m.f;
        const double *p = found_.page;
        const double tx = tolerance(p[2] - p[0]), ty = tolerance(p[3] - p[1]);
        // On a 612 by 792 page the slack is 6.12 across and 7.92 up: a box from x 5 to 610 passes,
        // one starting at x 10 does not. fmin and fmax also cover a mirrored form, whose corners
        // come out swapped.
        if (std::fmin(xa, xb) > p[0] + tx || std::fmax(xa, xb) < p[2] - tx || std::fmin(ya, yb) > p[1] + ty ||
            std::fmax(ya, yb) < p[3] - ty) {
            return stop("a form clipped to part of the page");
        }
        QPDFObjectHandle own = d.getKey("/Resources");
        ContentWalk walk(own.isDictionary() ? own : resources_, found_, inner, depth_ + 1);
        x.parseAsContents(&walk);
        // The stop inside the form ended only the form's own parse, so this walk has to be ended
        // as well.
        if (!found_.other.empty()) terminateParsing();
    }

    // Transparency makes the page more than its image.
    void graphicsState() {
        QPDFObjectHandle gs = resource("/ExtGState");
        if (!gs.isDictionary()) return;
        QPDFObjectHandle mask = gs.getKey("/SMask");
        if (!mask.isNull() && !mask.isNameAndEquals("/None")) return stop("a soft mask");
        // An absent entry leaves the setting as it was; one that is present must be exactly 1.
        for (const char *alpha : {"/ca", "/CA"}) {
            QPDFObjectHandle a = gs.getKey(alpha);
            if (!a.isNull() && !numberIs(a, 1)) return stop("transparency");
        }
        QPDFObjectHandle blend = gs.getKey("/BM");
        // A blend mode given as an array is refused as well, since it equals neither name.
        if (!blend.isNull() && !blend.isNameAndEquals("/Normal") && !blend.isNameAndEquals("/Compatible")) {
            return stop("a blend mode");
        }
    }

    // Operators that matter to an image are handled one by one, the painting ones stop the walk,
    // and the rest must be on the neutral list. An unknown operator therefore rejects the page
    // instead of being passed over.
    void apply(const std::string &op) {
        if (op == "q") {
            if (stack_.size() > 256) return stop("graphics states nested too deeply");
            stack_.push_back(state_);
        } else if (op == "Q") {
            // A `Q` without its `q` is ignored. The stack belongs to this stream, so a form cannot
            // pop a state its caller saved.
            if (!stack_.empty()) {
                state_ = stack_.back();
                stack_.pop_back();
            }
        } else if (op == "cm") {
            double m[6];
            if (!numbers(6, m)) return stop("a malformed matrix");
            // The new matrix applies before the current one: after `1 0 0 1 10 20 cm`, `600 0 0
            // 780 0 0 cm` gives {600, 0, 0, 780, 10, 20}.
            state_.ctm = times({m[0], m[1], m[2], m[3], m[4], m[5]}, state_.ctm);
        } else if (op == "Do") {
            draw();
        } else if (op == "gs") {
            graphicsState();
        } else if (op == "Tr") {
            double mode = 0;
            // Modes are 0 to 7; anything else paints as mode 0 would.
            if (numbers(1, &mode)) state_.textMode = mode >= 0 && mode <= 7 ? static_cast<long long>(mode) : 0;
        } else if (op == "Tj" || op == "TJ" || op == "'" || op == "\"") {
            // Modes 3 and 7 are what lets a scan with a hidden OCR layer still count as a plain
            // image.
            if (state_.textMode != 3 && state_.textMode != 7) stop("visible text");
        } else if (op == "g") {
            state_.fillBlack = operands_.size() == 1 && numberIs(operands_[0], 0);
        } else if (op == "rg") {
            state_.fillBlack = operands_.size() == 3 && numberIs(operands_[0], 0) &&
                               numberIs(operands_[1], 0) && numberIs(operands_[2], 0);
        } else if (op == "k") {
            // In CMYK, black is no cyan, magenta or yellow and full key: 0 0 0 1.
            state_.fillBlack = operands_.size() == 4 && numberIs(operands_[0], 0) &&
                               numberIs(operands_[1], 0) && numberIs(operands_[2], 0) &&
                               numberIs(operands_[3], 1);
        } else if (op == "cs" || op == "sc" || op == "scn") {
            // Colours set this way depend on a colour space that is not evaluated here, so they
            // are taken as not black.
            state_.fillBlack = false;
        } else if (paintingOperators().count(op) != 0) {
            stop("vector drawing or an inline image");
        } else if (neutralOperators().count(op) == 0) {
            stop("the operator " + op);
        }
    }

    QPDFObjectHandle resources_;
    Findings &found_;
    std::vector<QPDFObjectHandle> operands_;
    GraphicsState state_;
    std::vector<GraphicsState> stack_;
    int depth_;
};

bool near(double a, double b, double tolerance) { return std::fabs(a - b) <= tolerance; }

}  // namespace

// Reads the page's turn and visible box, walks its contents, then checks that the one image found
// lies upright over that box. A refusal sets `why` and leaves `found` false.
PageImage findPageImage(QPDFPageObjectHelper &page) {
    PageImage r;
    QPDFObjectHandle rotate = page.getAttribute("/Rotate", false);
    long long turn = 0;
    if (rotate.getValueAsInt(turn) && turn % 90 != 0) {
        r.why = "the page is turned by an angle that is not a quarter turn";
        return r;
    }
    // Brings negative and large angles into 0 to 3: -90 becomes 270 and so 3, and 450 becomes 90
    // and so 1.
    r.quarters = static_cast<int>(((turn % 360) + 360) % 360 / 90);
    QPDFObjectHandle box = page.getCropBox(false, false);
    if (!box.isRectangle()) {
        r.why = "the page has no valid size";
        return r;
    }
    const QPDFObjectHandle::Rectangle rect = box.getArrayAsRectangle();
    // A PDF rectangle may name any two opposite corners, so they are put in order first.
    const double x0 = std::fmin(rect.llx, rect.urx), x1 = std::fmax(rect.llx, rect.urx);
    const double y0 = std::fmin(rect.lly, rect.ury), y1 = std::fmax(rect.lly, rect.ury);
    double unit = 1;
    QPDFObjectHandle userUnit = page.getObjectHandle().getKey("/UserUnit");
    // A unit that is not a number or not above zero falls back to 1. The negated comparison also
    // catches NaN.
    if (!userUnit.isNull() && (!userUnit.getValueAsNumber(unit) || !(unit > 0))) unit = 1;

    Findings found;
    found.page[0] = x0, found.page[1] = y0, found.page[2] = x1, found.page[3] = y1;
    ContentWalk walk(page.getAttribute("/Resources", false), found, GraphicsState{}, 0);
    page.parseContents(&walk);
    // Tested before the image, because a page can hold an image and still be refused for what
    // comes with it.
    if (!found.other.empty()) {
        r.why = "it holds " + found.other;
        return r;
    }
    if (!found.haveImage) {
        r.why = "it holds no image";
        return r;
    }
    const Matrix &m = found.atImage.ctm;
    // An image fills the unit square, so under an upright matrix `a` and `d` are its width and
    // height and (e, f) its lower left corner.
    if (m.b != 0 || m.c != 0 || !(m.a > 0) || !(m.d > 0)) {
        r.why = "its image is turned or mirrored";
        return r;
    }
    // The image must cover the visible page, give or take a point or 1 %.
    const double tx = tolerance(x1 - x0), ty = tolerance(y1 - y0);
    if (!near(m.e, x0, tx) || !near(m.e + m.a, x1, tx) || !near(m.f, y0, ty) || !near(m.f + m.d, y1, ty)) {
        r.why = "its image does not cover the page";
        return r;
    }
    r.found = true;
    r.image = found.image;
    // Page units are 1/72 inch times the user unit: 612 wide is 8.5 inches, or 17 with a user unit
    // of 2.
    r.shownWidth = m.a * unit / 72.0;
    r.shownHeight = m.d * unit / 72.0;
    r.fillBlack = found.atImage.fillBlack;
    return r;
}

}  // namespace qxtool
