#pragma once
// The scan commands of diffscan-run: parse the arguments, run one scan, print one number a line.

#include <ostream>
#include <string>
#include <vector>

namespace diffscan {

// args excludes the program name and is not empty. Returns the exit status: 0 done, 1 bad input
// or a failed scan (with one line on err).
int RunScanCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// The usage text, also printed for --help.
const char* RunUsage();

}  // namespace diffscan
