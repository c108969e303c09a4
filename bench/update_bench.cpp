// Update streaming without a page: update_begin and 64 update_chunk calls of 1 MiB decoded each,
// against writing the same 64 MiB to the same folder in the same 1 MiB appends (open, write,
// close, as a chunk does). Repeated, alternating, and reported as medians in MiB/s (decoded).
//
//   update_bench [--reps N] [--mib N]     prints one JSON object on standard output
//
// The download folder is "kavet-update" under TMPDIR; bench/run points TMPDIR at a private folder.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "tests/unit/common/base64.hpp"
#include "main/update.hpp"
#include "webshell/app.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
constexpr std::size_t kChunk = 1 << 20;

// Managed state from the real App base; progress events are counted and dropped.
class BenchApp : public webshell::App {
 public:
  std::expected<std::shared_ptr<webshell::Window>, std::string> build_window(webshell::WindowConfig) override {
    return std::unexpected(std::string("no windows here"));
  }
  std::shared_ptr<webshell::Window> get_window(std::string_view) override { return nullptr; }
  std::vector<std::shared_ptr<webshell::Window>> windows() override { return {}; }
  webshell::Status emit(std::string_view, const webshell::Json&) override { return {}; }
  webshell::Status emit_json_text(std::string_view, std::string text) override {
    events++;
    last_event = std::move(text);
    return {};
  }
  webshell::Status emit_to(std::string_view, std::string_view, const webshell::Json&) override { return {}; }
  void listen(std::string, std::function<void(const webshell::Json&)>) override {}
  bool exit(int) override { return true; }
  const webshell::PackageInfo& package() const override { return info; }
  const webshell::AssetSource* assets() const override { return nullptr; }

  std::size_t events = 0;
  std::string last_event;
  webshell::PackageInfo info;
};

std::string encode(const std::string& bytes) { return kavet::testing::encode_base64(bytes); }

double seconds_since(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

[[noreturn]] void fail(const std::string& what) {
  std::cerr << "update_bench: " << what << "\n";
  std::exit(1);
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  int reps = 5;
  int mib = 64;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--reps") == 0) reps = std::max(1, std::atoi(argv[i + 1]));
    else if (std::strcmp(argv[i], "--mib") == 0) mib = std::max(1, std::atoi(argv[i + 1]));
  }

  // Distinct chunks, so no layer can get away with caching one.
  std::mt19937_64 rng(7);
  std::vector<std::string> bytes(mib, std::string(kChunk, '\0'));
  for (auto& chunk : bytes)
    for (auto& c : chunk) c = static_cast<char>(rng());
  std::vector<std::string> texts;
  texts.reserve(bytes.size());
  for (const auto& chunk : bytes) texts.push_back(encode(chunk));

  auto folder = kavet::download_folder();
  if (!folder) fail("no download folder: " + folder.error());
  const std::uint64_t total = std::uint64_t(mib) * kChunk;

  BenchApp app;
  std::vector<double> streamed, written;
  for (int r = 0; r < reps; ++r) {
    // The command path: begin creates the file, every chunk decodes, appends and reports.
    auto t0 = Clock::now();
    auto path = kavet::update_begin(app, "bench-update.deb", total);
    if (!path) fail("update_begin: " + path.error());
    for (const auto& text : texts) {
      auto n = kavet::update_chunk(app, text);
      if (!n) fail("update_chunk: " + n.error());
    }
    streamed.push_back(double(mib) / seconds_since(t0));
    std::error_code ec;
    if (fs::file_size(*path, ec) != total) fail("the streamed file has the wrong size");
    fs::remove(*path, ec);

    // The baseline: the same bytes into the same folder, one open-append-close per chunk.
    const fs::path plain = *folder / "bench-plain.deb";
    t0 = Clock::now();
    int fd = ::open(plain.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) fail("cannot create " + plain.string());
    ::close(fd);
    for (const auto& chunk : bytes) {
      fd = ::open(plain.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
      if (fd < 0) fail("cannot open " + plain.string());
      for (std::size_t off = 0; off < chunk.size();) {
        ssize_t w = ::write(fd, chunk.data() + off, chunk.size() - off);
        if (w <= 0) fail("write failed");
        off += std::size_t(w);
      }
      ::close(fd);
    }
    written.push_back(double(mib) / seconds_since(t0));
    fs::remove(plain, ec);
  }

  std::printf("{\"mib\":%d,\"reps\":%d,\"events\":%zu,\"stream_mib_s\":%.1f,\"write_mib_s\":%.1f,"
              "\"stream_runs\":[",
              mib, reps, app.events, median(streamed), median(written));
  for (std::size_t i = 0; i < streamed.size(); ++i) std::printf("%s%.1f", i ? "," : "", streamed[i]);
  std::printf("],\"write_runs\":[");
  for (std::size_t i = 0; i < written.size(); ++i) std::printf("%s%.1f", i ? "," : "", written[i]);
  std::printf("]}\n");
  return 0;
}
