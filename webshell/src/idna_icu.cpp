// UTS #46 through ICU, flagged and filtered the way WebKit's own URL parser uses the same library,
// so that our answer and the webview's agree on every host.
#include "idna.hpp"

#include <unicode/uidna.h>

namespace webshell::url::detail {

std::optional<std::string> uts46_to_ascii(std::string_view utf8) {
  UErrorCode status = U_ZERO_ERROR;
  // Non-transitional, bidi and joiner checks on; no STD3 rules (the URL reader forbids its own set).
  UIDNA* idna = uidna_openUTS46(UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ, &status);
  if (U_FAILURE(status) || idna == nullptr) return std::nullopt;
  std::string out(utf8.size() * 4 + 64, '\0');
  UIDNAInfo info = UIDNA_INFO_INITIALIZER;
  int32_t len = uidna_nameToASCII_UTF8(idna, utf8.data(), static_cast<int32_t>(utf8.size()), out.data(),
                                       static_cast<int32_t>(out.size()), &info, &status);
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    status = U_ZERO_ERROR;
    out.assign(static_cast<std::size_t>(len) + 1, '\0');
    info = UIDNA_INFO_INITIALIZER;
    len = uidna_nameToASCII_UTF8(idna, utf8.data(), static_cast<int32_t>(utf8.size()), out.data(),
                                 static_cast<int32_t>(out.size()), &info, &status);
  }
  uidna_close(idna);
  if (U_FAILURE(status)) return std::nullopt;
  // VerifyDnsLength=false and CheckHyphens=false: these findings are not errors for a URL.
  constexpr uint32_t kNotErrors = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                  UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                                  UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;
  if ((info.errors & ~kNotErrors) != 0) return std::nullopt;
  out.resize(static_cast<std::size_t>(len));
  return out;
}

}  // namespace webshell::url::detail
