/*
 * Copies the argc entries of argv into strings, bytes unchanged.
 */
#include "main/process_args.hpp"

namespace kavet {

std::vector<std::string> process_arguments(int argc, char** argv) { return {argv, argv + argc}; }

}  // namespace kavet
