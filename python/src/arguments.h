// What every bound operation shares: arguments read against the tool's
// catalogue (ranges, names), docstrings built from it, and the bitmap
// handed back for chaining. O(1) per call.
#pragma once

#include <string>
#include <vector>

#include "bitmap.h"
#include "cli/catalogue.h"

namespace qxpy {

// "1 to 1000 (pixels)".
std::string rangeText(const qxtool::ArgSpec &a);
// "'all', 'red', 'green', 'blue'".
std::string namesText(const std::vector<qxtool::Choice> &choices);
// An integer argument, or a name of `choices`, within the argument's range;
// BadParameterError or TypeError naming the call otherwise.
int64_t numberArgument(const qxtool::ArgSpec &a, const char *pyName, const py::handle &value,
                       const std::string &what, const std::vector<qxtool::Choice> &choices);
// The Python object of `b` (methods return it so that calls chain).
py::object self(Bitmap &b);

// Docstrings are kept for the module's life (pybind11 keeps the pointer).
const char *keep(std::string text);
// A summary as a sentence: capital first, full stop last.
std::string sentence(std::string text);
// "\nname: RANGE; meaning." for one argument.
std::string argumentLine(const char *pyName, const qxtool::ArgSpec &a, const std::vector<qxtool::Choice> &choices);
// The closing paragraph of every changing operation's docstring.
extern const char *const kChanges;

}  // namespace qxpy
