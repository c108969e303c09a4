#include "signin/commands.hpp"

#include <exception>

#include "main/app_page.hpp"
#include "main/panel_address.hpp"
#include "net/log.hpp"
#include "net/signin_dir.hpp"
#include "net/store.hpp"
#include "net/vault.hpp"
#include "signin/watchers.hpp"
#include "webshell/url.hpp"

namespace kavet {

namespace {

// Runs a sign-in job on the blocking pool and awaits it.
template <typename F>
std::expected<bool, std::string> await_job(webshell::App& app, F&& job) {
  std::future<std::expected<bool, std::string>> future;
  try {
    future = app.spawn_blocking(std::forward<F>(job));
  } catch (...) {
    return std::unexpected(std::string("worker"));
  }
  return join_signin_job(std::move(future));
}

std::expected<bool, std::string> signin_forget_blocking(webshell::App& app) {
  if (!signin::shared_signin_enabled()) return false;
  auto dir = signin::signin_dir();
  return await_job(app, [dir = std::move(dir)]() mutable { return signin::signin_forget_job(std::move(dir)); });
}

}  // namespace

std::expected<bool, std::string> join_signin_job(std::future<std::expected<bool, std::string>> job) noexcept {
  try {
    return job.get();
  } catch (...) {
    return std::unexpected(std::string("worker"));
  }
}

std::expected<std::string, std::string> signin_state_command(webshell::Window& caller) {
  if (!is_app_page(caller)) return std::unexpected(std::string("no"));
  bool signed_in = false;
  if (signin::shared_signin_enabled()) {
    auto store = signin::make_signin_store(signin::signin_dir());
    auto record = signin::read_shared_record(store.vault_service, store.vault_user);
    signed_in = record && record->has_value();
  }
  return std::string(signed_in ? R"({"signed_in":true})" : R"({"signed_in":false})");
}

std::expected<bool, std::string> signin_mint_command(webshell::App& app, webshell::Window& caller,
                                                     const std::string& access) {
  if (!is_app_page(caller)) return std::unexpected(std::string("no"));
  if (!signin::shared_signin_enabled()) return false;
  auto dir = signin::signin_dir();
  return await_job(app, [dir = std::move(dir), access]() mutable {
    return signin::signin_mint_job(std::move(dir), std::move(access));
  });
}

std::expected<bool, std::string> signin_share_command(webshell::App& app, webshell::Window& caller,
                                                      const std::string& ticket) {
  if (!is_app_page(caller)) return std::unexpected(std::string("no"));
  if (!signin::shared_signin_enabled()) return false;
  auto dir = signin::signin_dir();
  return await_job(app, [dir = std::move(dir), ticket]() mutable {
    return signin::signin_adopt_job(std::move(dir), std::move(ticket));
  });
}

std::expected<bool, std::string> signin_forget_command(webshell::App& app) { return signin_forget_blocking(app); }

std::expected<bool, std::string> signin_forget_here_command(webshell::App& app, webshell::Window& caller) {
  if (!is_app_page(caller)) return std::unexpected(std::string("no"));
  auto result = signin_forget_blocking(app);
  if (!result) return result;
  // This app's own watcher must not act on the stamp it has just written.
  LAST_SEEN.exchange(signin::read_signed_out_at(signin::signin_dir()));
  signin::signin_log("forget: this app clears its cookies now");
  (void)caller.clear_all_browsing_data();
  if (auto url = webshell::url::parse(builtin_panel_address())) (void)caller.navigate(url->href());
  return result;
}

}  // namespace kavet
