/*
 * Turns load failures into status numbers through three stateless functions, for a GError, TLS
 * certificate flags and an HTTP status. What matches no case becomes kUnknown, except certificate
 * flags, which fall back to kCertInvalid.
 */
#include "load_errors.hpp"

#include <webkit2/webkit2.h>

namespace webshell::detail {

namespace {
constexpr int kUnknown = 0, kCertCommonName = 1, kCertExpired = 2, kCertRevoked = 4, kCertInvalid = 5,
              kTimeout = 7, kAborted = 9, kReset = 10, kCannotConnect = 12, kNotResolved = 13, kCancelled = 14,
              kCredentialsRequired = 17, kProxyCredentialsRequired = 18;
}

int web_error_status(const GError* error) {
  if (!error) return kUnknown;
  // Error codes repeat between domains, so a code means something only once its domain has
  // matched.
  if (error->domain == WEBKIT_NETWORK_ERROR) {
    if (error->code == WEBKIT_NETWORK_ERROR_CANCELLED) return kCancelled;
    return kUnknown;
  }
  if (error->domain == WEBKIT_POLICY_ERROR) {
    // A load stopped by a policy decision counts as cancelled (14), for which on_load_failed loads
    // no alternate page; a pending HTTP failure replaces this status there.
    if (error->code == WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE) return kCancelled;
    return kUnknown;
  }
  if (error->domain == G_RESOLVER_ERROR) return kNotResolved;
  if (error->domain == G_IO_ERROR) {
    switch (error->code) {
      case G_IO_ERROR_CANCELLED: return kCancelled;
      case G_IO_ERROR_HOST_NOT_FOUND: return kNotResolved;
      case G_IO_ERROR_CONNECTION_REFUSED: return kCannotConnect;
      case G_IO_ERROR_HOST_UNREACHABLE:
      case G_IO_ERROR_NETWORK_UNREACHABLE: return kCannotConnect;
      case G_IO_ERROR_TIMED_OUT: return kTimeout;
      case G_IO_ERROR_BROKEN_PIPE: return kReset;
      default: return kUnknown;
    }
  }
  if (error->domain == G_TLS_ERROR) return kCertInvalid;
  (void)kAborted;
  return kUnknown;
}

int tls_error_status(GTlsCertificateFlags flags) {
  // Several flags can be set at once and the first match wins: an expired certificate for the
  // wrong host gives 1, not 2.
  if (flags & G_TLS_CERTIFICATE_BAD_IDENTITY) return kCertCommonName;
  if (flags & G_TLS_CERTIFICATE_EXPIRED) return kCertExpired;
  if (flags & G_TLS_CERTIFICATE_REVOKED) return kCertRevoked;
  return kCertInvalid;
}

int http_error_status(int http_status) {
  if (http_status == 401) return kCredentialsRequired;
  if (http_status == 407) return kProxyCredentialsRequired;
  return kUnknown;
}

}  // namespace webshell::detail
