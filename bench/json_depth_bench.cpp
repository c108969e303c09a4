// The nesting check that runs on every JSON call body the direct flat-object read does not take,
// against the full parse that follows it on the same text: a 1 MiB base64 string with one more
// key (strings are skipped with memchr) and 1 MiB of small nested objects (every byte looked at).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "json_depth.hpp"

namespace {

std::string string_body() {
  return "{\"data\":\"" + std::string(1 << 20, 'Q') + "\",\"total\":8}";
}

std::string structured_body() {
  std::string s = "{\"payload\":[";
  while (s.size() < (1u << 20)) s += "{\"k\":[1,\"a[b\",{\"c\":null}]},";
  s += "0]}";
  return s;
}

void run_scan(benchmark::State& state, const std::string& body) {
  if (!webshell::detail::json_text_within_depth(body)) {
    state.SkipWithError("the body is refused");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(webshell::detail::json_text_within_depth(body));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}

void run_parse(benchmark::State& state, const std::string& body) {
  for (auto _ : state) {
    auto j = nlohmann::json::parse(body, nullptr, false);
    benchmark::DoNotOptimize(j);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}

void BM_DepthScanString(benchmark::State& state) { run_scan(state, string_body()); }
void BM_ParseString(benchmark::State& state) { run_parse(state, string_body()); }
void BM_DepthScanStructured(benchmark::State& state) { run_scan(state, structured_body()); }
void BM_ParseStructured(benchmark::State& state) { run_parse(state, structured_body()); }
BENCHMARK(BM_DepthScanString);
BENCHMARK(BM_ParseString);
BENCHMARK(BM_DepthScanStructured);
BENCHMARK(BM_ParseStructured);

}  // namespace

BENCHMARK_MAIN();
