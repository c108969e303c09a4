// The desktop's proxy settings reach the sign-in client. The desktop here is GNOME's proxy
// settings read from a private settings file (GSettings keyfile back end), with no proxy in
// the environment; the proxy is a loopback CONNECT relay in this test that forwards to the
// HTTPS fixture and notes what it was asked for. Its own process: GLib picks its proxy
// resolver once per process.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "net/client.hpp"
#include "support.hpp"

namespace kavet::signin {
namespace {

// Accepts connections, answers one CONNECT each and relays the tunnel to the target port on
// 127.0.0.1. Records every CONNECT line.
class ConnectRelay {
 public:
  explicit ConnectRelay(int target_port) : target_port_(target_port) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(listener_, 8);
    socklen_t len = sizeof addr;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~ConnectRelay() {
    stop_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    thread_.join();
    ::close(listener_);
  }
  int port() const { return port_; }
  std::vector<std::string> connects() {
    std::lock_guard lock(mutex_);
    return connects_;
  }

 private:
  void serve() {
    while (!stop_) {
      pollfd p{listener_, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      relay(client);
      ::close(client);
    }
  }
  void relay(int client) {
    std::string head;
    char buf[16384];
    while (head.find("\r\n\r\n") == std::string::npos) {
      const ssize_t n = ::read(client, buf, sizeof buf);
      if (n <= 0) return;
      head.append(buf, static_cast<std::size_t>(n));
    }
    {
      std::lock_guard lock(mutex_);
      connects_.push_back(head.substr(0, head.find("\r\n")));
    }
    const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(target_port_));
    if (::connect(server, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      ::close(server);
      return;
    }
    const std::string ok = "HTTP/1.1 200 Connection established\r\n\r\n";
    (void)!::write(client, ok.data(), ok.size());
    pollfd fds[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
    while (!stop_ && ::poll(fds, 2, 100) >= 0) {
      bool done = false;
      for (int i = 0; i < 2; ++i) {
        if (!(fds[i].revents & (POLLIN | POLLHUP))) continue;
        const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
        if (n <= 0 || ::write(fds[1 - i].fd, buf, static_cast<std::size_t>(n)) != n) done = true;
      }
      if (done) break;
    }
    ::close(server);
  }

  int target_port_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex mutex_;
  std::vector<std::string> connects_;
};

TEST(DesktopProxy, TheClientGoesThroughTheProxyTheDesktopNames) {
  signin_test::FixtureServer server;
  server.route_json("/api/sso/ticket", 200, {{"ticket", "tk_0123456789abc"}});
  ConnectRelay relay(server.port());

  signin_test::TempDir config;
  const auto dir = config.path() / "glib-2.0" / "settings";
  std::filesystem::create_directories(dir);
  signin_test::write_file(dir / "keyfile",
                          "[system/proxy]\nmode='manual'\nignore-hosts=@as []\n\n"
                          "[system/proxy/https]\nhost='127.0.0.1'\nport=" +
                              std::to_string(relay.port()) + "\n");
  signin_test::ScopedEnv env;
  env.set("XDG_CONFIG_HOME", config.path().string());
  env.set("GSETTINGS_BACKEND", "keyfile");
  env.set("XDG_CURRENT_DESKTOP", "GNOME");  // GLib then reads GNOME's proxy settings
  for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "no_proxy",
                           "NO_PROXY"}) {
    env.set(name, std::nullopt);
  }

  auto client = signin_http_client({server.origin(), server.ca_file()});
  auto ticket = mint_ticket(client, "token");
  ASSERT_TRUE(ticket) << net_error_name(ticket.error());
  EXPECT_EQ(relay.connects(),
            std::vector<std::string>{"CONNECT 127.0.0.1:" + std::to_string(server.port()) + " HTTP/1.1"});
  EXPECT_EQ(server.requests().size(), 1u);
}

}  // namespace
}  // namespace kavet::signin
