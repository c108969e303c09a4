// The base64 decoder of the update stream on its own, against memcpy of the same output size:
// both produce 1 MiB per iteration, so their bytes per second compare directly. A third case
// parses the JSON arguments of one such chunk as the command channel receives them, the other
// per-chunk cost of streaming from the page (counted per decoded byte too).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>

#include <nlohmann/json.hpp>

#include "tests/unit/common/base64.hpp"
#include "main/update.hpp"

namespace {

constexpr std::size_t kOutputSize = 1 << 20;

std::string random_bytes(std::size_t n) {
  std::mt19937_64 rng(42);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(rng());
  return s;
}

std::string encode(const std::string& bytes) { return kavet::testing::encode_base64(bytes); }

void BM_DecodeBase64(benchmark::State& state) {
  const std::string bytes = random_bytes(kOutputSize);
  const std::string text = encode(bytes);
  std::string out;
  if (!kavet::decode_base64(text, out) || out != bytes) {
    state.SkipWithError("the decoder does not give back the encoded bytes");
    return;
  }
  for (auto _ : state) {
    kavet::decode_base64(text, out);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kOutputSize);
}
BENCHMARK(BM_DecodeBase64);

void BM_Memcpy(benchmark::State& state) {
  const std::string src = random_bytes(kOutputSize);
  std::string dst(kOutputSize, '\0');
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), kOutputSize);
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kOutputSize);
}
BENCHMARK(BM_Memcpy);

void BM_ParseChunkArgs(benchmark::State& state) {
  const std::string body = "{\"data\":\"" + encode(random_bytes(kOutputSize)) + "\"}";
  for (auto _ : state) {
    auto args = nlohmann::json::parse(body, nullptr, false);
    benchmark::DoNotOptimize(args);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kOutputSize);
}
BENCHMARK(BM_ParseChunkArgs);

}  // namespace

BENCHMARK_MAIN();
