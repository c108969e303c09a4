#include "signin/watchers.hpp"

#include <pthread.h>

#include <chrono>
#include <system_error>
#include <thread>

#include "net/log.hpp"
#include "net/signin_dir.hpp"
#include "net/store.hpp"
#include "webshell/main_thread.hpp"
#include "webshell/url.hpp"

namespace kavet {

std::atomic<std::int64_t> LAST_SEEN{0};

namespace {

// A main loop that is only busy past the framework's wait (a slow Secret Service during a
// state read, say) has not lost the window: the request stays queued and runs once the loop
// gets to it. Only a real failure, the window being gone above all, ends the watcher.
template <typename T>
bool answered_or_slow(const std::expected<T, std::string>& result) {
  return result.has_value() || webshell::MainThread::is_no_answer(result.error());
}

}  // namespace

bool check_signed_out_elsewhere(webshell::Window& window, const std::string& panel_address) {
  std::int64_t stamp = signin::read_signed_out_at(signin::signin_dir());
  if (stamp > LAST_SEEN.load()) {
    LAST_SEEN.exchange(stamp);
    signin::signin_log("signed out elsewhere: clearing this app's cookies and showing the sign-in wall");
    (void)window.clear_all_browsing_data();
    if (auto url = webshell::url::parse(panel_address)) return answered_or_slow(window.navigate(url->href()));
  }
  return answered_or_slow(window.current_url());
}

void signout_watch_loop(std::shared_ptr<webshell::Window> window, std::string panel_address) {
  for (;;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    if (!check_signed_out_elsewhere(*window, panel_address)) return;
  }
}

void window_event_handler(const std::weak_ptr<webshell::Window>& window, const std::string& panel_address,
                          const webshell::WindowEvent& event) {
  if (event.kind != webshell::WindowEventKind::FocusGained) return;
  if (auto w = window.lock()) (void)check_signed_out_elsewhere(*w, panel_address);
}

bool install_signout_watchers(webshell::App& app, const std::shared_ptr<webshell::Window>& window,
                              const std::string& panel_address) {
  if (!signin::shared_signin_enabled()) return true;
  std::weak_ptr<webshell::Window> weak = window;
  (void)window->on_event([weak, panel_address](const webshell::WindowEvent& ev) {
    window_event_handler(weak, panel_address, ev);
  });
  try {
    std::thread([window, panel_address]() mutable {
      // Named so that the thread can be told apart in /proc and in a debugger.
      pthread_setname_np(pthread_self(), kWatcherThreadName);
      signout_watch_loop(std::move(window), std::move(panel_address));
    }).detach();
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

}  // namespace kavet
