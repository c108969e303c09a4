// Calls the one-shot entry with this process's arguments; when it returns (no switch), says
// so and exits with 3.
#include <cstdio>
#include <string>
#include <vector>

#include "main/one_shot.hpp"

int main(int argc, char** argv) {
  kavet::run_one_shot(std::vector<std::string>(argv, argv + argc));
  std::puts("no one-shot switch");
  return 3;
}
