// The tool's help texts: the overview (qximg --help) and one page per
// subcommand (qximg OPERATION --help). O(catalogue); printing only.
#pragma once

#include <string>

namespace qxtool {

void printOverview();
// False when `command` is no subcommand.
bool printCommandHelp(const std::string &command);
// One line for usage errors.
void printUsageHint();

}  // namespace qxtool
