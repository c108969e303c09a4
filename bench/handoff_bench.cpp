// The start-up hand-off on its own, timed from just before it to just after it returns, as the
// program's set-up runs it (same vault, sign-in folder and server).
//
//   handoff_bench PANEL_URL     prints {"ms":…,"t0":…,"t1":…,"address":"…"} (t0, t1: wall clock, ms)
#include <chrono>
#include <cstdio>
#include <string>

#include <nlohmann/json.hpp>

#include "signin/handoff.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: handoff_bench PANEL_URL\n");
    return 2;
  }
  using namespace std::chrono;
  const auto wall0 = system_clock::now();
  const auto t0 = steady_clock::now();
  const std::string address = kavet::startup_handoff(argv[1]);
  const auto t1 = steady_clock::now();
  const double ms = duration<double, std::milli>(t1 - t0).count();
  const double wall0_ms = duration<double, std::milli>(wall0.time_since_epoch()).count();
  nlohmann::json out = {{"ms", ms}, {"t0", wall0_ms}, {"t1", wall0_ms + ms}, {"address", address}};
  std::printf("%s\n", out.dump().c_str());
  return 0;
}
