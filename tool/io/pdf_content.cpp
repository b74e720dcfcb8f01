// The walk over a page's content operators that tells a scanned page (one
// image XObject drawn over the page, maybe under a matrix, clipping or
// invisible OCR text) from anything else. O(operators); the hot loop is the
// parser's callback per object.
#include "io/pdf_content.h"

#include <cmath>
#include <set>
#include <vector>

namespace qxtool {
namespace {

struct Matrix {
    double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
};

// `m` applied first, then `n`: the matrix `cm` makes current.
Matrix times(const Matrix &m, const Matrix &n) {
    return {m.a * n.a + m.b * n.c, m.a * n.b + m.b * n.d, m.c * n.a + m.d * n.c,
            m.c * n.b + m.d * n.d, m.e * n.a + m.f * n.c + n.e, m.e * n.b + m.f * n.d + n.f};
}

struct GraphicsState {
    Matrix ctm;
    long long textMode = 0;  // 3 and 7 paint nothing
    bool fillBlack = true;
};

// Operators that neither paint nor change what an image would show.
const std::set<std::string> &neutralOperators() {
    static const std::set<std::string> ops = {
        "m",  "l",  "c",  "v",   "y",  "h",  "re",  "W",   "W*", "n",  "w",  "J",  "j",
        "M",  "d",  "ri", "i",   "BT", "ET", "Tc",  "Tw",  "Tz", "TL", "Tf", "Ts", "Td",
        "TD", "Tm", "T*", "BMC", "BDC", "EMC", "MP", "DP", "BX", "EX", "G",  "RG", "K",
        "CS", "SC", "SCN", "d0", "d1"};
    return ops;
}

const std::set<std::string> &paintingOperators() {
    static const std::set<std::string> ops = {"S", "s", "f", "F", "f*", "B", "B*", "b",
                                              "b*", "sh", "BI", "ID", "EI"};
    return ops;
}

bool numberIs(QPDFObjectHandle o, double v) {
    double x = 0;
    return o.getValueAsNumber(x) && x == v;
}

class ContentWalk : public QPDFObjectHandle::ParserCallbacks {
public:
    explicit ContentWalk(QPDFObjectHandle resources) : resources_(resources) {}

    void handleObject(QPDFObjectHandle object) override {
        if (!object.isOperator()) {
            if (operands_.size() < 16) operands_.push_back(object);
            return;
        }
        apply(object.getOperatorValue());
        operands_.clear();
    }
    void handleEOF() override {}

    std::string other;  // what else the page holds, once found
    bool haveImage = false;
    QPDFObjectHandle image;
    GraphicsState atImage;

private:
    void stop(const std::string &why) {
        other = why;
        terminateParsing();
    }

    bool numbers(size_t n, double *out) {
        if (operands_.size() != n) return false;
        for (size_t i = 0; i < n; ++i)
            if (!operands_[i].getValueAsNumber(out[i])) return false;
        return true;
    }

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
        if (!subtype.isNameAndEquals("/Image")) return stop("a form or other XObject");
        if (haveImage) return stop("more than one image");
        haveImage = true;
        image = x;
        atImage = state_;
    }

    // Transparency makes the page more than its image.
    void graphicsState() {
        QPDFObjectHandle gs = resource("/ExtGState");
        if (!gs.isDictionary()) return;
        QPDFObjectHandle mask = gs.getKey("/SMask");
        if (!mask.isNull() && !mask.isNameAndEquals("/None")) return stop("a soft mask");
        for (const char *alpha : {"/ca", "/CA"}) {
            QPDFObjectHandle a = gs.getKey(alpha);
            if (!a.isNull() && !numberIs(a, 1)) return stop("transparency");
        }
        QPDFObjectHandle blend = gs.getKey("/BM");
        if (!blend.isNull() && !blend.isNameAndEquals("/Normal") && !blend.isNameAndEquals("/Compatible")) {
            return stop("a blend mode");
        }
    }

    void apply(const std::string &op) {
        if (op == "q") {
            if (stack_.size() > 256) return stop("graphics states nested too deeply");
            stack_.push_back(state_);
        } else if (op == "Q") {
            if (!stack_.empty()) {
                state_ = stack_.back();
                stack_.pop_back();
            }
        } else if (op == "cm") {
            double m[6];
            if (!numbers(6, m)) return stop("a malformed matrix");
            state_.ctm = times({m[0], m[1], m[2], m[3], m[4], m[5]}, state_.ctm);
        } else if (op == "Do") {
            draw();
        } else if (op == "gs") {
            graphicsState();
        } else if (op == "Tr") {
            double mode = 0;
            if (numbers(1, &mode)) state_.textMode = static_cast<long long>(mode);
        } else if (op == "Tj" || op == "TJ" || op == "'" || op == "\"") {
            if (state_.textMode != 3 && state_.textMode != 7) stop("visible text");
        } else if (op == "g") {
            state_.fillBlack = operands_.size() == 1 && numberIs(operands_[0], 0);
        } else if (op == "rg") {
            state_.fillBlack = operands_.size() == 3 && numberIs(operands_[0], 0) &&
                               numberIs(operands_[1], 0) && numberIs(operands_[2], 0);
        } else if (op == "k") {
            state_.fillBlack = operands_.size() == 4 && numberIs(operands_[0], 0) &&
                               numberIs(operands_[1], 0) && numberIs(operands_[2], 0) &&
                               numberIs(operands_[3], 1);
        } else if (op == "cs" || op == "sc" || op == "scn") {
            state_.fillBlack = false;
        } else if (paintingOperators().count(op) != 0) {
            stop("vector drawing or an inline image");
        } else if (neutralOperators().count(op) == 0) {
            stop("the operator " + op);
        }
    }

    QPDFObjectHandle resources_;
    std::vector<QPDFObjectHandle> operands_;
    GraphicsState state_;
    std::vector<GraphicsState> stack_;
};

bool near(double a, double b, double tolerance) { return std::fabs(a - b) <= tolerance; }

}  // namespace

PageImage findPageImage(QPDFPageObjectHelper &page) {
    PageImage r;
    QPDFObjectHandle rotate = page.getAttribute("/Rotate", false);
    long long turn = 0;
    if (rotate.getValueAsInt(turn) && turn % 360 != 0) {
        r.why = "the page is rotated";
        return r;
    }
    QPDFObjectHandle box = page.getCropBox(false, false);
    if (!box.isRectangle()) {
        r.why = "the page has no valid size";
        return r;
    }
    const QPDFObjectHandle::Rectangle rect = box.getArrayAsRectangle();
    const double x0 = std::fmin(rect.llx, rect.urx), x1 = std::fmax(rect.llx, rect.urx);
    const double y0 = std::fmin(rect.lly, rect.ury), y1 = std::fmax(rect.lly, rect.ury);
    double unit = 1;
    QPDFObjectHandle userUnit = page.getObjectHandle().getKey("/UserUnit");
    if (!userUnit.isNull() && (!userUnit.getValueAsNumber(unit) || !(unit > 0))) unit = 1;

    ContentWalk walk(page.getAttribute("/Resources", false));
    page.parseContents(&walk);
    if (!walk.other.empty()) {
        r.why = "it holds " + walk.other;
        return r;
    }
    if (!walk.haveImage) {
        r.why = "it holds no image";
        return r;
    }
    const Matrix &m = walk.atImage.ctm;
    if (m.b != 0 || m.c != 0 || !(m.a > 0) || !(m.d > 0)) {
        r.why = "its image is turned or mirrored";
        return r;
    }
    // The image must cover the visible page, give or take a point or 1 %.
    const double tx = std::fmax(1.0, 0.01 * (x1 - x0)), ty = std::fmax(1.0, 0.01 * (y1 - y0));
    if (!near(m.e, x0, tx) || !near(m.e + m.a, x1, tx) || !near(m.f, y0, ty) || !near(m.f + m.d, y1, ty)) {
        r.why = "its image does not cover the page";
        return r;
    }
    r.found = true;
    r.image = walk.image;
    r.shownWidth = m.a * unit / 72.0;
    r.shownHeight = m.d * unit / 72.0;
    r.fillBlack = walk.atImage.fillBlack;
    return r;
}

}  // namespace qxtool
