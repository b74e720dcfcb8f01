// Argument reading and docstring helpers of the bound operations. O(1) per
// call, O(choices) for a name.
#include "arguments.h"

#include <cctype>
#include <deque>

#include "errors.h"

namespace qxpy {

using qxtool::ArgKind;
using qxtool::ArgSpec;

std::string rangeText(const ArgSpec &a) {
    return std::to_string(a.min) + " to " + std::to_string(a.max) + " (" + a.unit + ")";
}

std::string namesText(const std::vector<qxtool::Choice> &choices) {
    std::string names;
    for (const qxtool::Choice &c : choices) names += (names.empty() ? "'" : ", '") + std::string(c.name) + "'";
    return names;
}

// An integer argument, or a name of its choices, within the catalogue's range.
int64_t numberArgument(const ArgSpec &a, const char *pyName, const py::handle &value, const std::string &what,
                       const std::vector<qxtool::Choice> &choices) {
    // A string is looked up exactly, case included, and the choice's value is returned without the
    // range check below. If the argument has no choices, every string is a TypeError, even "5"; if
    // it has some, an unknown name is a bad parameter whose message lists them.
    if (py::isinstance<py::str>(value)) {
        const std::string text = value.cast<std::string>();
        for (const qxtool::Choice &c : choices) {
            if (text == c.name) return c.value;
        }
        if (choices.empty()) throw py::type_error(what + ": " + pyName + " is a whole number");
        raiseBadParameter(what + ": '" + text + "' is not one of " + namesText(choices) + " (or " +
                          std::to_string(a.min) + " to " + std::to_string(a.max) + ")");
    }
    // Python's bool is a subclass of int, so True passes here as 1; a float is refused, not
    // rounded.
    if (!py::isinstance<py::int_>(value)) {
        throw py::type_error(what + ": " + pyName + " is a whole number" +
                             (choices.empty() ? std::string() : " or one of " + namesText(choices)));
    }
    int overflow = 0;
    // On overflow this call returns -1 and sets the flag without raising. The flag has to be
    // tested as well, since -1 could lie inside the argument's range.
    const long long v = PyLong_AsLongLongAndOverflow(value.ptr(), &overflow);
    if (overflow != 0 || v < a.min || v > a.max) {
        raiseBadParameter(what + ": " + pyName + " is out of range; it is " + rangeText(a));
    }
    return v;
}

py::object self(Bitmap &b) { return py::cast(&b, py::return_value_policy::reference); }

namespace {

// A deque, because appending leaves the strings already kept where they are, so pointers handed
// out by keep stay valid. A growing vector would move them, and short strings hold their
// characters inside the object.
std::deque<std::string> &docs() {
    static std::deque<std::string> kept;
    return kept;
}

}  // namespace

const char *keep(std::string text) { return docs().emplace_back(std::move(text)).c_str(); }

// "blurs the image" becomes "Blurs the image."; an empty text stays empty. The cast to unsigned
// char is needed because toupper is undefined for negative char values, which UTF-8 bytes can be.
std::string sentence(std::string text) {
    if (!text.empty()) text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    if (!text.empty() && text.back() != '.') text += '.';
    return text;
}

const char *const kChanges =
    "\n\nChanges the bitmap in place, inside its region, and returns it (calls chain).\n"
    "progress: callable(percent) -> bool, called as the work advances; a false answer\n"
    "cancels (qximg.Cancelled). Without it, the one of an enclosing qximg.progress(...)\n"
    "block is used. The GIL is released while the library works.";


// The line starts with its own newline, so results can be appended one after another. The full
// stop is added unconditionally, so the catalogue's meaning has to come without one.
std::string argumentLine(const char *pyName, const ArgSpec &a, const std::vector<qxtool::Choice> &choices) {
    std::string line = std::string("\n") + pyName + ": ";
    if (a.kind == ArgKind::Number) line += rangeText(a) + "; ";
    if (!choices.empty()) line += namesText(choices) + " or " + std::to_string(a.min) + " to " + std::to_string(a.max) + "; ";
    return line + a.meaning + ".";
}

}  // namespace qxpy
