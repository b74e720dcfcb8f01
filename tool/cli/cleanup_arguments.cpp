// Rewriting of the clean-up commands' arguments into the forms the general
// parser reads. Switches are only rewritten before a '--'. O(arguments).
#include "cli/cleanup_arguments.h"

#include <cctype>
#include <cstdlib>

namespace qxtool {
namespace {

// Each name here leaves the normaliser as NAME=1, which fits the 0 to 1 range of the catalogue's
// onOff options. A new bare switch has to be added to this list too, or it goes on without a
// value.
bool isSwitch(const std::string &w) {
    return w == "--force" || w == "--measure" || w == "--fine" || w == "--trim" || w == "--dry-run" ||
           w == "--binarize";
}

// Only the #RRGGBB form is converted, so #FF8000 becomes 16744448. Names and plain numbers pass
// through unchanged, to be matched later against the option's choices and range.
Outcome colourNumber(const std::string &text, std::string &out) {
    if (text.size() == 7 && text[0] == '#') {
        // strtol stops at the first character it cannot read and reports nothing here, so all six
        // digits are checked before it runs.
        for (size_t i = 1; i < 7; ++i)
            if (!std::isxdigit(static_cast<unsigned char>(text[i])))
                return Outcome::usage(about("--fill " + text, "give white, black, background or #RRGGBB"));
        out = std::to_string(std::strtol(text.c_str() + 1, nullptr, 16));
        return Outcome::success();
    }
    if (!text.empty() && text[0] == '#')
        return Outcome::usage(about("--fill " + text, "give white, black, background or #RRGGBB"));
    out = text;
    return Outcome::success();
}

// 0.01 to 1.00 with at most three decimals, as thousandths.
Outcome thousandths(const std::string &text, std::string &out) {
    const std::string bad = "K is a decimal from 0.001 to 1 (for example 0.34)";
    size_t i = 0;
    // The digits are collected as integers, so no binary fraction can round the result: 0.34 gives
    // whole 0, part 34 and two digits, is padded to 340 and ends as 0 * 1000 + 340.
    long whole = 0, part = 0, digits = 0;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])) && i < 2) whole = whole * 10 + (text[i++] - '0');
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])) && digits < 3) {
            part = part * 10 + (text[i++] - '0');
            ++digits;
        }
    }
    // Unread text means a malformed number: a fourth decimal, a third whole digit, a sign or a
    // letter. A lone point is refused too, while .5 and 1. are accepted as 500 and 1000.
    if (text.empty() || i != text.size() || (i == 1 && text[0] == '.')) return Outcome::usage(about("binarize --k " + text, bad));
    while (digits < 3) {
        part *= 10;
        ++digits;
    }
    const long value = whole * 1000 + part;
    if (value < 1 || value > 1000) return Outcome::usage(about("binarize --k " + text, "is out of range; " + bad));
    out = std::to_string(value);
    return Outcome::success();
}

// -360 to 360 degrees with at most two decimals, as hundredths.
Outcome degrees(const std::string &text, std::string &out) {
    const std::string bad = "ANGLE is in degrees from -360 to 360, at most two decimals (for example 1.5 or -90)";
    size_t i = 0;
    // Also true for a plus sign: it only says that there is a sign to skip, and minus alone
    // decides the sign of the result.
    const bool negative = !text.empty() && (text[0] == '-' || text[0] == '+');
    const bool minus = !text.empty() && text[0] == '-';
    if (negative) ++i;
    long whole = 0, part = 0, digits = 0, wholeDigits = 0;
    // Stopping after four digits keeps whole small however long the text is; a fifth digit stays
    // unread and is refused below.
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])) && wholeDigits < 4) {
        whole = whole * 10 + (text[i++] - '0');
        ++wholeDigits;
    }
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])) && digits < 2) {
            part = part * 10 + (text[i++] - '0');
            ++digits;
        }
    }
    // At least one digit is needed on either side of the point, which refuses an empty text, a
    // bare sign and a lone point.
    if (wholeDigits + digits == 0 || i != text.size()) return Outcome::usage(about("rotate " + text, bad));
    while (digits < 2) {
        part *= 10;
        ++digits;
    }
    const long value = whole * 100 + part;
    if (value > 36000) return Outcome::usage(about("rotate " + text, "is out of range; " + bad));
    // The sign is applied to the finished value, so it survives a whole part of zero: -0.5 gives 0
    // * 100 + 50 and then -50.
    out = std::to_string(minus ? -value : value);
    return Outcome::success();
}

}  // namespace

Outcome normaliseCleanupArguments(int argc, char **argv, std::vector<std::string> &words) {
    words.clear();
    bool wordsOnly = false;
    // --fill=V, --k=V and --window=V as two words, so they are read alike.
    std::vector<std::string> given;
    bool plain = false;
    for (int i = 1; i < argc; ++i) {
        const std::string w = argv[i];
        const size_t eq = w.find('=');
        const std::string flag = w.substr(0, eq);
        plain = plain || w == "--";
        // Nothing is split after a --, so a file named --k=1 stays one word.
        if (!plain && eq != std::string::npos && (flag == "--fill" || flag == "--k" || flag == "--window")) {
            given.push_back(flag);
            given.push_back(w.substr(eq + 1));
        } else {
            given.push_back(w);
        }
    }
    // The pointers refer to the strings in given, which must not change from here on. Slot 0 keeps
    // the program's name so that the loop can start at 1 again; the caller's argv is not modified.
    std::vector<char *> pointers{argv[0]};
    for (std::string &w : given) pointers.push_back(w.data());
    argc = static_cast<int>(pointers.size());
    argv = pointers.data();
    for (int i = 1; i < argc; ++i) {
        const std::string w = argv[i];
        if (wordsOnly) {
            words.push_back(w);
            continue;
        }
        if (w == "--") {
            wordsOnly = true;
            // The -- itself is passed on, so the parser also sees where the options end.
            words.push_back(w);
            continue;
        }
        if (isSwitch(w)) {
            words.push_back(w + "=1");
            continue;
        }
        // A flag in last place has no value to convert and falls through unchanged.
        if ((w == "--fill" || w == "--k") && i + 1 < argc) {
            std::string value;
            Outcome r = w == "--fill" ? colourNumber(argv[i + 1], value) : thousandths(argv[i + 1], value);
            if (!r.ok()) return r;
            words.push_back(w + "=" + value);
            ++i;
            continue;
        }
        if (w == "--window" && i + 1 < argc) {
            const std::string value = argv[i + 1];
            // Only evenness is judged here, and the last digit settles it: 32 is refused, 31 goes
            // on. An empty value is treated as odd and passes, as does text that does not end in a
            // digit.
            const char last = value.empty() ? '1' : value.back();
            if (std::isdigit(static_cast<unsigned char>(last)) && (last - '0') % 2 == 0)
                return Outcome::usage(about("binarize --window " + value, "the window's side must be odd (3 to 4095)"));
        }
        words.push_back(w);
        // rotate ANGLE: degrees with up to two decimals, as hundredths (an
        // option such as --help in its place is left to the parser).
        if (w == "rotate" && i + 1 < argc && std::string(argv[i + 1]).rfind("--", 0) != 0 &&
            std::string(argv[i + 1]) != "-h") {
            // The angle is consumed here, so the loop does not look at it again: -90 goes out as
            // -9000.
            const std::string angle = argv[++i];
            std::string hundredths;
            Outcome r = degrees(angle, hundredths);
            if (!r.ok()) return r;
            words.push_back(hundredths);
            continue;
        }
        // crop LEFT,TOP,WIDTH,HEIGHT: the numbers as four words.
        if (w == "crop" && i + 1 < argc) {
            std::string box = argv[i + 1];
            // Without a comma the numbers are already separate words, which the loop copies one by
            // one.
            if (box.find(',') == std::string::npos) continue;
            ++i;
            size_t at = 0;
            int parts = 0;
            while (true) {
                const size_t comma = box.find(',', at);
                // The last part has no comma after it and takes the rest of the text. Words are
                // pushed before their count is known, so after an error the list is unfinished and
                // must not be used.
                words.push_back(box.substr(at, comma == std::string::npos ? std::string::npos : comma - at));
                ++parts;
                if (comma == std::string::npos) break;
                at = comma + 1;
            }
            if (parts != 4)
                return Outcome::usage(about("crop " + box, "give LEFT,TOP,WIDTH,HEIGHT (four whole numbers)"));
        }
    }
    return Outcome::success();
}

}  // namespace qxtool
