#include "main/boot_language.hpp"

#include "main/process.hpp"
#include "main/utf8.hpp"
#include "uniprops/uniprops.hpp"

namespace kavet {

std::vector<std::string> boot_language_candidates(const std::optional<std::string>& vendor,
                                                  std::string_view identifier) {
  std::vector<std::string> out;
  if (vendor) out.push_back(*vendor);
  auto dot = identifier.find('.');
  if (dot != std::string_view::npos) {
    std::string_view rest = identifier.substr(dot + 1);
    out.emplace_back(rest.substr(0, rest.find('.')));
  }
  return out;
}

std::string installer_language_key(std::string_view candidate, std::string_view product) {
  std::string key = "HKCU\\Software\\";
  key += candidate;
  key += '\\';
  key += product;
  return key;
}

std::optional<std::uint32_t> parse_u32_strict(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + std::uint64_t(c - '0');
    if (value > 0xFFFFFFFFull) return std::nullopt;
  }
  return std::uint32_t(value);
}

std::optional<std::uint32_t> installer_language_value(std::string_view reg_output) {
  // An invalid sequence stands for U+FFFD, which is no white space and no digit, so the byte
  // range of the last token decides the same as a lossy decode would.
  constexpr auto npos = std::string_view::npos;
  std::size_t token_start = npos, token_end = npos, current_start = npos;
  for_each_code_point(reg_output, [&](UChar32 c, std::string_view bytes) {
    const std::size_t at = std::size_t(bytes.data() - reg_output.data());
    if (c >= 0 && uni::is_white_space(c)) {
      if (current_start != npos) {
        token_start = current_start;
        token_end = at;
        current_start = npos;
      }
    } else if (current_start == npos) {
      current_start = at;
    }
  });
  if (current_start != npos) {
    token_start = current_start;
    token_end = reg_output.size();
  }
  if (token_start == npos) return std::nullopt;
  return parse_u32_strict(reg_output.substr(token_start, token_end - token_start));
}

std::string language_for_identifier(std::uint32_t id) {
  switch (id & 0x3FF) {
    case 41: return "fa";
    case 9: return "en";
    case 1: return "ar";
    default: return "";
  }
}

std::string read_boot_language(const std::optional<std::string>& vendor, std::string_view identifier,
                               const std::optional<std::string>& product) {
  const std::string product_part = product.value_or(std::string());
  for (const auto& candidate : boot_language_candidates(vendor, identifier)) {
    auto run = run_captured({"reg", "query", installer_language_key(candidate, product_part), "/v",
                             "Installer Language"});
    if (!run) continue;
    auto value = installer_language_value(run->out);
    if (!value) continue;
    // A number ends the scan, whether or not it names a language we show.
    return language_for_identifier(*value);
  }
  return "";
}

}  // namespace kavet
