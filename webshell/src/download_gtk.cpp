#include "download_gtk.hpp"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "app_gtk.hpp"
#include "download_files.hpp"
#include "page_policy.hpp"

namespace webshell::gtk {

namespace {

// What one accepted download has on disk, kept on the WebKitDownload itself.
struct DownloadFiles {
  std::string folder;
  std::string name;       // the name it is meant to get
  std::string temporary;  // the file WebKit writes into
  bool failed = false;
};

const char* kFilesKey = "webshell-download-files";

DownloadFiles* files_of(WebKitDownload* download) {
  return static_cast<DownloadFiles*>(g_object_get_data(G_OBJECT(download), kFilesKey));
}

std::optional<std::string> header(WebKitURIRequest* request, const char* name) {
  SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(request);
  const char* value = headers ? soup_message_headers_get_one(headers, name) : nullptr;
  if (!value) return std::nullopt;
  return std::string(value);
}

gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer) {
  auto* files = files_of(download);
  if (!files) {
    webkit_download_cancel(download);
    return TRUE;
  }
  files->folder = detail::download_folder([](const char* n) -> const char* { return std::getenv(n); });
  files->name = detail::safe_file_name(suggested ? suggested : "");
  auto temporary = detail::reserve_temporary(files->folder, files->name);
  if (!temporary) {
    std::fprintf(stderr, "download failed: %s\n", temporary.error().c_str());
    files->failed = true;
    webkit_download_cancel(download);
    return TRUE;
  }
  files->temporary = *temporary;
  gchar* uri = g_filename_to_uri(files->temporary.c_str(), nullptr, nullptr);
  // The temporary file is ours and empty: WebKit may write over it, never over anything else.
  webkit_download_set_allow_overwrite(download, TRUE);
  webkit_download_set_destination(download, uri);
  g_free(uri);
  return TRUE;
}

void on_failed(WebKitDownload* download, GError* error, gpointer) {
  auto* files = files_of(download);
  if (!files) return;
  if (!files->failed && !files->temporary.empty())
    std::fprintf(stderr, "download failed: %s: %s\n", files->name.c_str(), error ? error->message : "unknown error");
  files->failed = true;
  detail::discard_temporary(files->temporary);
}

void on_finished(WebKitDownload* download, gpointer) {
  auto* files = files_of(download);
  if (!files || files->failed || files->temporary.empty()) return;
  auto saved = detail::move_into_place(files->temporary, files->folder, files->name);
  files->temporary.clear();
  if (saved) std::fprintf(stderr, "download saved: %s\n", saved->c_str());
  else std::fprintf(stderr, "download failed: %s\n", saved.error().c_str());
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer data) {
  auto* app = static_cast<AppImpl*>(data);
  WebKitWebView* view = webkit_download_get_web_view(download);
  WebKitURIRequest* request = webkit_download_get_request(download);
  detail::DownloadSource source;
  source.address = request && webkit_uri_request_get_uri(request) ? webkit_uri_request_get_uri(request) : "";
  if (request) {
    source.referrer = header(request, "Referer");
    source.fetch_dest = header(request, "Sec-Fetch-Dest").value_or("");
  }
  const char* top = view ? webkit_web_view_get_uri(view) : nullptr;
  source.top_document = top ? top : "";
  bool ours = view && app->window_for_view(view);
  if (!ours || !detail::download_allowed(source, app->settings().own_pages)) {
    std::fprintf(stderr, "download refused: not from a page of the application\n");
    webkit_download_cancel(download);
    return;
  }
  g_object_set_data_full(G_OBJECT(download), kFilesKey, new DownloadFiles(),
                         +[](gpointer p) { delete static_cast<DownloadFiles*>(p); });
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), nullptr);
  g_signal_connect(download, "failed", G_CALLBACK(on_failed), nullptr);
  g_signal_connect(download, "finished", G_CALLBACK(on_finished), nullptr);
}

}  // namespace

void install_download_policy(WebKitWebContext* context, AppImpl& app) {
  g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), &app);
}

}  // namespace webshell::gtk
