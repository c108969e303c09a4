#include "page_policy.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "load_errors.hpp"

namespace {

using webshell::detail::DownloadSource;
using webshell::detail::Verdict;

// Stands in for the capability: the panel host and nothing else.
bool own(std::string_view address) { return address.rfind("https://panel.example/", 0) == 0; }
const webshell::OwnPages kOwn = own;

const char* name(Verdict v) {
  switch (v) {
    case Verdict::Load: return "load";
    case Verdict::OpenExternally: return "open externally";
    case Verdict::Refuse: return "refuse";
  }
  return "?";
}

struct Case {
  std::string target;
  Verdict link, new_window, other;
};

TEST(PagePolicy, VerdictsByTarget) {
  const std::vector<Case> cases = {
      {"https://panel.example/app/x", Verdict::Load, Verdict::OpenExternally, Verdict::Load},
      {"kv-app://localhost/index.html", Verdict::Load, Verdict::Refuse, Verdict::Load},
      {"KV-APP://LOCALHOST/", Verdict::Load, Verdict::Refuse, Verdict::Load},
      {"kv-app://localhost.evil/", Verdict::Refuse, Verdict::Refuse, Verdict::Load},
      {"https://evil.example/", Verdict::OpenExternally, Verdict::OpenExternally, Verdict::Load},
      {"http://panel.example/app/x", Verdict::OpenExternally, Verdict::OpenExternally, Verdict::Load},
      {"mailto:a@b.example", Verdict::OpenExternally, Verdict::OpenExternally, Verdict::Refuse},
      {"tel:+1555", Verdict::OpenExternally, Verdict::OpenExternally, Verdict::Refuse},
      {"file:///etc/passwd", Verdict::Refuse, Verdict::Refuse, Verdict::Refuse},
      {"FILE:///etc/passwd", Verdict::Refuse, Verdict::Refuse, Verdict::Refuse},
      {"data:text/html,x", Verdict::Refuse, Verdict::Refuse, Verdict::Load},
      {"javascript:alert(1)", Verdict::Refuse, Verdict::Refuse, Verdict::Load},
      {"blob:https://panel.example/1-2", Verdict::Load, Verdict::Refuse, Verdict::Load},
      {"blob:https://evil.example/1-2", Verdict::Refuse, Verdict::Refuse, Verdict::Load},
      {"about:blank", Verdict::Refuse, Verdict::Refuse, Verdict::Load},
      {"no scheme at all", Verdict::Refuse, Verdict::Refuse, Verdict::Load},
      {"", Verdict::Refuse, Verdict::Refuse, Verdict::Load},
  };
  for (const auto& c : cases) {
    EXPECT_STREQ(name(webshell::detail::judge_link(c.target, kOwn)), name(c.link)) << "link to " << c.target;
    EXPECT_STREQ(name(webshell::detail::judge_new_window(c.target)), name(c.new_window)) << "new window " << c.target;
    EXPECT_STREQ(name(webshell::detail::judge_other(c.target)), name(c.other)) << "other " << c.target;
  }
}

TEST(PagePolicy, WithoutOwnPagesOnlyTheAssetsAreOwn) {
  EXPECT_EQ(webshell::detail::judge_link("https://panel.example/app/x", nullptr), Verdict::OpenExternally);
  EXPECT_EQ(webshell::detail::judge_link("kv-app://localhost/a", nullptr), Verdict::Load);
}

TEST(PagePolicy, DownloadsOnlyFromOwnPages) {
  const std::string top = "https://panel.example/app/quenth";
  struct D {
    const char* what;
    DownloadSource source;
    bool allowed;
  };
  const std::vector<D> cases = {
      {"the panel's link", {"https://panel.example/f.bin", top, "document", top}, true},
      {"the panel's link to another host", {"https://cdn.example/f.bin", "https://panel.example/", "document", top}, true},
      {"a foreign frame's own file", {"https://evil.example/x.sh", "https://evil.example/frame", "iframe", top}, false},
      {"a foreign frame asking for the panel's file",
       {"https://panel.example/f.bin", "https://evil.example/", "iframe", top}, false},
      {"no referrer, top document, own address", {"https://panel.example/f.bin", std::nullopt, "document", top}, true},
      {"no referrer, from a frame", {"https://panel.example/f.bin", std::nullopt, "iframe", top}, false},
      {"no referrer, foreign address", {"https://evil.example/f.bin", std::nullopt, "document", top}, false},
      {"no referrer, foreign top document",
       {"https://panel.example/f.bin", std::nullopt, "document", "https://evil.example/"}, false},
      {"an empty referrer counts as none", {"https://evil.example/f.bin", std::string(), "document", top}, false},
      {"a blob of the panel", {"blob:https://panel.example/u-u-i-d", std::nullopt, "", top}, true},
      {"a blob of a foreign frame", {"blob:https://evil.example/u-u-i-d", std::nullopt, "", top}, false},
      {"a data: address names no page", {"data:application/octet-stream,x", std::nullopt, "", top}, false},
      {"a file: address", {"file:///etc/passwd", top, "document", top}, false},
      {"an embedded asset", {"kv-app://localhost/index.html", std::nullopt, "", top}, true},
  };
  for (const auto& c : cases) EXPECT_EQ(webshell::detail::download_allowed(c.source, kOwn), c.allowed) << c.what;
}

// The Windows webview's numbers for a top document answered with an HTTP error.
TEST(LoadErrors, HttpStatusesAsTheWindowsWebviewReportsThem) {
  for (auto [http, status] : std::vector<std::pair<int, int>>{{400, 0}, {401, 17}, {403, 0}, {404, 0}, {407, 18},
                                                               {500, 0}, {502, 0}, {503, 0}})
    EXPECT_EQ(webshell::detail::http_error_status(http), status) << http;
}

}  // namespace
