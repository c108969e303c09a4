// The vault entry in the Secret Service, through libsecret. Every call takes a GCancellable
// that a timer cancels when the caller's limit runs out, so a Secret Service that does not
// answer cannot hold the caller longer. A call with a limit never asks for an unlock prompt:
// nobody answers one within the limit, and libsecret does not reliably give up on a prompt it
// was asked to cancel (seen to hang for good). Such a call finds a locked entry an error at
// once; a call without a limit offers the prompt, as a desktop expects, and only an entry
// that is still locked afterwards is an error.
#include "net/vault.hpp"

#include <libsecret/secret.h>

#include <condition_variable>
#include <mutex>
#include <thread>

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

const std::string kLocked = "the keyring is locked";
const std::string kNoAnswer = "the keyring did not answer in time";

// A GCancellable that is cancelled once the limit has passed, unless the call ended first.
class CallLimit {
 public:
  explicit CallLimit(VaultLimit limit) : cancellable_(g_cancellable_new()) {
    if (!limit) return;
    timer_ = std::thread([this, limit = *limit] {
      std::unique_lock lock(mutex_);
      if (!ended_cv_.wait_for(lock, limit, [this] { return ended_; })) g_cancellable_cancel(cancellable_);
    });
  }
  ~CallLimit() {
    {
      std::lock_guard lock(mutex_);
      ended_ = true;
    }
    ended_cv_.notify_all();
    if (timer_.joinable()) timer_.join();
    g_object_unref(cancellable_);
  }
  CallLimit(const CallLimit&) = delete;
  CallLimit& operator=(const CallLimit&) = delete;

  GCancellable* cancellable() const { return cancellable_; }

  // The error text of a failed call: the store's own message, or that the limit ran out.
  std::string error_text(GError* error) const {
    std::string text = g_cancellable_is_cancelled(cancellable_) ? kNoAnswer
                       : (error && error->message)              ? error->message
                                                                : "the keyring failed";
    if (error) g_error_free(error);
    return text;
  }

 private:
  GCancellable* cancellable_;
  std::mutex mutex_;
  std::condition_variable ended_cv_;
  bool ended_ = false;
  std::thread timer_;
};

struct Unref {
  void operator()(gpointer p) const {
    if (p) g_object_unref(p);
  }
};
using ServicePtr = std::unique_ptr<SecretService, Unref>;

struct ItemList {
  GList* items = nullptr;
  ~ItemList() { g_list_free_full(items, g_object_unref); }
};

std::expected<ServicePtr, std::string> open_service(const CallLimit& limit) {
  GError* error = nullptr;
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, limit.cancellable(), &error);
  if (!service || error) {
    if (service) g_object_unref(service);
    return std::unexpected(limit.error_text(error));
  }
  return ServicePtr(service);
}

GHashTable* attributes(const std::string& service, const std::string& user) {
  return secret_attributes_build(schema(), "service", service.c_str(), "user", user.c_str(), nullptr);
}

// Every item of the entry, locked ones included. Search without libsecret's unlock step:
// when its prompt fails, that step was seen to drop the locked items from the answer, which
// would read as "no entry".
std::expected<void, std::string> find_items(SecretService* service, const std::string& s, const std::string& u,
                                            bool load_secrets, const CallLimit& limit, ItemList& out) {
  GHashTable* attrs = attributes(s, u);
  GError* error = nullptr;
  const int flags = SECRET_SEARCH_ALL | (load_secrets ? SECRET_SEARCH_LOAD_SECRETS : 0);
  out.items = secret_service_search_sync(service, schema(), attrs, static_cast<SecretSearchFlags>(flags),
                                         limit.cancellable(), &error);
  g_hash_table_unref(attrs);
  if (error || g_cancellable_is_cancelled(limit.cancellable())) return std::unexpected(limit.error_text(error));
  return {};
}

bool any_locked(GList* items) {
  for (GList* l = items; l; l = l->next) {
    if (secret_item_get_locked(static_cast<SecretItem*>(l->data))) return true;
  }
  return false;
}

SecretItem* first_unlocked(GList* items) {
  for (GList* l = items; l; l = l->next) {
    if (!secret_item_get_locked(static_cast<SecretItem*>(l->data))) return static_cast<SecretItem*>(l->data);
  }
  return nullptr;
}

}  // namespace

std::expected<std::optional<std::string>, std::string> vault_read_secret(
    std::string_view service, std::string_view user, VaultLimit limit) {
  const std::string s(service), u(user);
  CallLimit call(limit);
  auto svc = open_service(call);
  if (!svc) return std::unexpected(std::move(svc.error()));
  ItemList found;
  if (auto ok = find_items(svc->get(), s, u, true, call, found); !ok) return std::unexpected(std::move(ok.error()));
  // "No entry" only when the service answered that it has none: a locked item is an entry
  // we could not look into, not a missing one.
  if (!found.items) return std::optional<std::string>{};
  SecretItem* item = first_unlocked(found.items);
  ItemList unlocked;
  if (!item && !limit) {
    GError* error = nullptr;
    secret_service_unlock_sync(svc->get(), found.items, nullptr, &unlocked.items, &error);
    if (error) g_error_free(error);
    // The answer names what the prompt unlocked; anything else stays locked.
    for (GList* l = unlocked.items; l && !item; l = l->next) {
      if (SECRET_IS_ITEM(l->data)) item = static_cast<SecretItem*>(l->data);
    }
  }
  if (!item) return std::unexpected(kLocked);
  SecretValue* value = secret_item_get_secret(item);
  if (!value) {
    GError* error = nullptr;
    if (!secret_item_load_secret_sync(item, call.cancellable(), &error) || error) {
      return std::unexpected(call.error_text(error));
    }
    value = secret_item_get_secret(item);
  }
  if (!value) return std::unexpected(std::string("the keyring gave no secret for the entry"));
  gsize length = 0;
  const gchar* bytes = secret_value_get(value, &length);
  std::string text(bytes ? bytes : "", bytes ? length : 0);
  secret_value_unref(value);
  return std::optional<std::string>(std::move(text));
}

std::expected<void, std::string> vault_write(std::string_view service, std::string_view user, std::string_view text,
                                             VaultLimit limit) {
  const std::string s(service), u(user), secret(text);
  const std::string label = "Kavet shared sign-in (" + s + ")";
  CallLimit call(limit);
  auto svc = open_service(call);
  if (!svc) return std::unexpected(std::move(svc.error()));
  if (limit) {
    // Storing into a locked (or missing) default collection would ask for a prompt.
    GError* error = nullptr;
    SecretCollection* collection = secret_collection_for_alias_sync(svc->get(), SECRET_COLLECTION_DEFAULT,
                                                                    SECRET_COLLECTION_NONE, call.cancellable(), &error);
    if (error || !collection) {
      return std::unexpected(error ? call.error_text(error) : std::string("the keyring has no default collection"));
    }
    const bool locked = secret_collection_get_locked(collection);
    g_object_unref(collection);
    if (locked) return std::unexpected(kLocked);
  }
  GHashTable* attrs = attributes(s, u);
  SecretValue* value = secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain");
  GError* error = nullptr;
  const gboolean ok = secret_service_store_sync(svc->get(), schema(), attrs, SECRET_COLLECTION_DEFAULT,
                                                label.c_str(), value, call.cancellable(), &error);
  secret_value_unref(value);
  g_hash_table_unref(attrs);
  if (!ok || error) return std::unexpected(call.error_text(error));
  return {};
}

std::expected<void, std::string> vault_delete(std::string_view service, std::string_view user,
                                              VaultLimit limit) {
  const std::string s(service), u(user);
  CallLimit call(limit);
  auto svc = open_service(call);
  if (!svc) return std::unexpected(std::move(svc.error()));
  ItemList found;
  if (auto ok = find_items(svc->get(), s, u, false, call, found); !ok) return std::unexpected(std::move(ok.error()));
  // A locked item cannot be removed: nothing is removed and the entry stays, which is an error.
  if (any_locked(found.items)) return std::unexpected(kLocked);
  for (GList* l = found.items; l; l = l->next) {
    GError* error = nullptr;
    if (!secret_item_delete_sync(static_cast<SecretItem*>(l->data), call.cancellable(), &error) || error) {
      return std::unexpected(call.error_text(error));
    }
  }
  return {};
}

}  // namespace kavet::signin
