// The vault entry in the Secret Service, through libsecret.
#include "net/vault.hpp"

#include <libsecret/secret.h>

namespace kavet::signin {
namespace {

const SecretSchema* schema() {
  static const SecretSchema s = {
      "io.kavet.desktop.signin",
      SECRET_SCHEMA_NONE,
      {
          {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {"user", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
      },
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &s;
}

std::string take_message(GError* error) {
  std::string text = error->message ? error->message : "";
  g_error_free(error);
  return text;
}

}  // namespace

std::expected<std::optional<std::string>, std::string> vault_read_secret(std::string_view service,
                                                                         std::string_view user) {
  const std::string s(service), u(user);
  GError* error = nullptr;
  SecretValue* value = secret_password_lookup_binary_sync(schema(), nullptr, &error, "service", s.c_str(),
                                                          "user", u.c_str(), nullptr);
  if (error) {
    if (value) secret_value_unref(value);
    return std::unexpected(take_message(error));
  }
  if (!value) return std::optional<std::string>{};
  gsize length = 0;
  const gchar* bytes = secret_value_get(value, &length);
  std::string text(bytes ? bytes : "", bytes ? length : 0);
  secret_value_unref(value);
  return std::optional<std::string>(std::move(text));
}

std::expected<void, std::string> vault_write(std::string_view service, std::string_view user,
                                             std::string_view text) {
  const std::string s(service), u(user), secret(text);
  const std::string label = "Kavet shared sign-in (" + s + ")";
  GError* error = nullptr;
  SecretValue* value = secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain");
  const gboolean ok = secret_password_store_binary_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                                        value, nullptr, &error, "service", s.c_str(),
                                                        "user", u.c_str(), nullptr);
  secret_value_unref(value);
  if (error) return std::unexpected(take_message(error));
  if (!ok) return std::unexpected(std::string("the secret could not be stored"));
  return {};
}

std::expected<void, std::string> vault_delete(std::string_view service, std::string_view user) {
  const std::string s(service), u(user);
  GError* error = nullptr;
  // FALSE without an error means nothing matched, which is what deleting wants anyway.
  secret_password_clear_sync(schema(), nullptr, &error, "service", s.c_str(), "user", u.c_str(), nullptr);
  if (error) return std::unexpected(take_message(error));
  return {};
}

}  // namespace kavet::signin
