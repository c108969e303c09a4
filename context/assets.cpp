#include "context/assets.hpp"

#include <brotli/decode.h>

namespace kavet::context {

std::optional<std::string> AssetTable::fetch(std::string_view path) const {
  for (const AssetEntry& entry : entries_) {
    if (entry.path != path) continue;
    std::string out(entry.size, '\0');
    std::size_t decoded = out.size();
    // One-shot decoding succeeds only for a complete stream that fits the buffer, so a stream
    // longer than recorded fails here rather than being cut short.
    auto result = BrotliDecoderDecompress(entry.brotli.size(), entry.brotli.data(), &decoded,
                                          reinterpret_cast<std::uint8_t*>(out.data()));
    if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded != entry.size) return std::nullopt;
    return out;
  }
  return std::nullopt;
}

std::vector<std::string> AssetTable::paths() const {
  std::vector<std::string> out;
  out.reserve(entries_.size());
  for (const AssetEntry& entry : entries_) out.emplace_back(entry.path);
  return out;
}

}  // namespace kavet::context
