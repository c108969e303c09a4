// The process arguments as UTF-8 texts, the program path first. Windows: the wide command line
// (GetCommandLineW, split by CommandLineToArgvW), so no argument passes through the ANSI code
// page; a lone surrogate becomes U+FFFD. Linux: argv as it is.
#pragma once

#include <string>
#include <vector>

namespace kavet {

std::vector<std::string> process_arguments(int argc, char** argv);

}  // namespace kavet
