// The update chunk's per-chunk work without the page, per decoded byte (1 MiB per iteration):
//   - our base64 decoder against OpenSSL's EVP_DecodeBlock on the same text (a real decoder,
//     not a copy), and memcpy of the output size for scale;
//   - the path the command channel takes for one kavet_update_chunk body {"data":"<base64>"}:
//     the body copied out of the request (as the channel reads it), read in place, the argument
//     seen in place, checked, and decoded piece by piece into the write buffer (the write itself
//     is update_bench's).
#include <benchmark/benchmark.h>

#include <openssl/evp.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "main/args.hpp"
#include "main/base64.hpp"
#include "tests/unit/common/base64.hpp"
#include "webshell/app.hpp"

namespace {

constexpr std::size_t kOutputSize = 1 << 20;

std::string random_bytes(std::size_t n) {
  std::mt19937_64 rng(42);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(rng());
  return s;
}

const std::string& bytes() {
  static const std::string b = random_bytes(kOutputSize);
  return b;
}
const std::string& text() {
  static const std::string t = kavet::testing::encode_base64(bytes());
  return t;
}

void BM_DecodeBase64(benchmark::State& state) {
  std::string out;
  if (!kavet::decode_base64(text(), out) || out != bytes()) {
    state.SkipWithError("the decoder does not give back the encoded bytes");
    return;
  }
  for (auto _ : state) {
    kavet::decode_base64(text(), out);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kOutputSize);
}
BENCHMARK(BM_DecodeBase64);

void BM_OpenSslDecodeBlock(benchmark::State& state) {
  // EVP_DecodeBlock wants whole groups and counts padding as output; the text has both.
  std::vector<unsigned char> out(text().size() / 4 * 3 + 3);
  const auto* in = reinterpret_cast<const unsigned char*>(text().data());
  const int n = EVP_DecodeBlock(out.data(), in, int(text().size()));
  if (n < int(kOutputSize) || std::memcmp(out.data(), bytes().data(), kOutputSize) != 0) {
    state.SkipWithError("EVP_DecodeBlock does not give back the encoded bytes");
    return;
  }
  for (auto _ : state) {
    EVP_DecodeBlock(out.data(), in, int(text().size()));
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kOutputSize);
}
BENCHMARK(BM_OpenSslDecodeBlock);

void BM_Memcpy(benchmark::State& state) {
  std::string dst(kOutputSize, '\0');
  for (auto _ : state) {
    std::memcpy(dst.data(), bytes().data(), kOutputSize);
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kOutputSize);
}
BENCHMARK(BM_Memcpy);

void BM_ChunkPath(benchmark::State& state) {
  const std::string request = "{\"data\":\"" + text() + "\"}";
  std::vector<std::uint8_t> piece(256 * 1024);
  for (auto _ : state) {
    std::string body;
    body.resize_and_overwrite(request.size(), [&](char* p, std::size_t n) {
      std::memcpy(p, request.data(), n);
      return n;
    });
    auto payload = webshell::Payload::from_object_text(body);
    if (!payload) {
      state.SkipWithError("the chunk body is not read in place");
      return;
    }
    auto data = kavet::args::required_string_view(*payload, "kavet_update_chunk", "data");
    auto checked = kavet::base64_extent(*data);
    kavet::Base64Pieces decoder;
    std::string_view rest = *checked;
    const std::size_t take = (piece.size() - kavet::Base64Pieces::room_for(0)) / 3 * 4;
    std::size_t decoded = 0;
    while (!rest.empty()) {
      const std::size_t n = std::min(take, rest.size());
      decoded += decoder.decode(rest.substr(0, n), piece.data());
      benchmark::DoNotOptimize(piece.data());
      rest.remove_prefix(n);
    }
    if (decoded != kOutputSize) {
      state.SkipWithError("the chunk path decoded the wrong size");
      return;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kOutputSize);
}
BENCHMARK(BM_ChunkPath);

}  // namespace

BENCHMARK_MAIN();
