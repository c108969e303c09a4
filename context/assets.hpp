// The frontend folder compiled into the program: a fixed table from path to Brotli-compressed
// bytes, served by the framework from the application's own origin.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "webshell/assets.hpp"

namespace kavet::context {

// One embedded file: its path on the asset origin ("/index.html"), its compressed bytes and the
// size they decompress to.
struct AssetEntry {
  std::string_view path;
  std::span<const std::uint8_t> brotli;
  std::size_t size = 0;
};

// The entries generated from context/dist-stub at build time.
std::span<const AssetEntry> embedded_asset_entries();

// Borrows static entries; copying the table copies only the view onto them.
class AssetTable final : public webshell::AssetSource {
 public:
  explicit AssetTable(std::span<const AssetEntry> entries) : entries_(entries) {}
  // The table of this build's frontend folder.
  static AssetTable embedded() { return AssetTable(embedded_asset_entries()); }

  // The decompressed bytes for an exact path; nothing for any other path, and nothing for
  // stored data that does not decompress to its recorded size.
  std::optional<std::string> fetch(std::string_view path) const override;
  std::vector<std::string> paths() const override;

  // Content-security hashes: none, as the configuration sets no content security policy.
  std::span<const std::string_view> global_csp_hashes() const { return {}; }
  std::span<const std::string_view> csp_hashes(std::string_view path) const { return {}; }

 private:
  std::span<const AssetEntry> entries_;
};

}  // namespace kavet::context
