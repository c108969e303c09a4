#include "navigation_gtk.hpp"

#include <optional>
#include <string>

#include "app_gtk.hpp"
#include "load_errors.hpp"
#include "page_policy.hpp"

namespace webshell::gtk {

namespace {

using detail::Verdict;

gboolean on_load_failed(WebKitWebView* v, WebKitLoadEvent, gchar* uri, GError* error, gpointer data) {
  auto w = signal_window(data);
  if (!w || !w->has_load_failed_handler()) return FALSE;
  LoadFailure f{detail::web_error_status(error), uri ? uri : ""};
  if (w->pending_http_failure) {
    // The top document was answered with an HTTP error and stopped for it: that is the failure.
    if (g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE))
      f = *w->pending_http_failure;
    w->pending_http_failure.reset();
  }
  auto page = w->handle_load_failed(f);
  if (f.status == 14) return page ? TRUE : FALSE;
  if (page) webkit_web_view_load_alternate_html(v, page->c_str(), f.failing_uri.c_str(), nullptr);
  // Our handler owns failures: WebKit's own error page stays away.
  return TRUE;
}

gboolean on_load_failed_with_tls_errors(WebKitWebView* v, gchar* uri, GTlsCertificate*, GTlsCertificateFlags flags,
                                        gpointer data) {
  auto w = signal_window(data);
  if (!w || !w->has_load_failed_handler()) return FALSE;
  LoadFailure f{detail::tls_error_status(flags), uri ? uri : ""};
  auto page = w->handle_load_failed(f);
  if (page) webkit_web_view_load_alternate_html(v, page->c_str(), f.failing_uri.c_str(), nullptr);
  return TRUE;
}

const char* request_uri(WebKitURIRequest* request) {
  const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  return uri ? uri : "";
}

// Carries out a verdict on a navigation or new-window decision; TRUE when it was decided here.
gboolean apply(Verdict verdict, WebKitPolicyDecision* decision, const std::string& target, const WindowImpl& w) {
  if (verdict == Verdict::Load) return FALSE;
  webkit_policy_decision_ignore(decision);
  if (verdict == Verdict::OpenExternally && w.app()->settings().opener) w.app()->settings().opener(target);
  return TRUE;
}

// A link click or a form submission of its own, not a server redirect.
bool is_user_navigation(WebKitNavigationAction* action) {
  if (webkit_navigation_action_is_redirect(action)) return false;
  switch (webkit_navigation_action_get_navigation_type(action)) {
    case WEBKIT_NAVIGATION_TYPE_LINK_CLICKED:
    case WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED:
    case WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED: return true;
    default: return false;
  }
}

// WebKit does not say which frame a navigation is for; a link aimed at a frame by name is a
// frame's, one without a target or aimed at "_top", "_self" or "_parent" may be the top's.
bool may_aim_at_top(WebKitNavigationAction* action) {
  const char* name = webkit_navigation_action_get_frame_name(action);
  return !name || !*name || name[0] == '_';
}

// The document that followed the link: the request's Referer (the page, or for another site
// just its origin); the top document when the page sends none.
bool started_by_own_page(WebKitWebView* view, WebKitURIRequest* request, const OwnPages& own) {
  SoupMessageHeaders* headers = request ? webkit_uri_request_get_http_headers(request) : nullptr;
  const char* referrer = headers ? soup_message_headers_get_one(headers, "Referer") : nullptr;
  if (referrer && *referrer) return detail::is_own_page(referrer, own);
  const char* top = webkit_web_view_get_uri(view);
  return top && detail::is_own_page(top, own);
}

gboolean decide_navigation(WebKitWebView* view, WebKitNavigationPolicyDecision* decision, WindowImpl& w) {
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(decision);
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  std::string target = request_uri(request);
  const OwnPages& own = w.app()->settings().own_pages;
  Verdict verdict;
  if (w.was_dropped(target)) {
    verdict = Verdict::Refuse;  // the page may handle a drop; WebKit's own navigation to it is refused
  } else if (is_user_navigation(action) && may_aim_at_top(action)) {
    if (started_by_own_page(view, request, own)) {
      verdict = detail::judge_link(target, own);
    } else {
      // Another site's document (a frame, most likely, navigating itself) followed the link.
      // Whether it replaces the top document shows only with the response: checked there.
      if (detail::judge_link(target, own) == Verdict::OpenExternally) w.expect_link_response(target);
      verdict = detail::judge_other(target);
    }
  } else {
    verdict = detail::judge_other(target);
  }
  return apply(verdict, WEBKIT_POLICY_DECISION(decision), target, w);
}

// The Windows webview completes a top document answered with an HTTP error as a failed
// navigation; the same here: the load is stopped and the failure handler's page shown.
gboolean decide_response(WebKitResponsePolicyDecision* decision, WindowImpl& w) {
  std::string requested = request_uri(webkit_response_policy_decision_get_request(decision));
  bool followed_link = w.take_link_response(requested);
  if (!webkit_response_policy_decision_is_main_frame_main_resource(decision)) return FALSE;
  if (followed_link) {
    // A link of another site's document that would replace the top document after all.
    webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(decision));
    if (w.app()->settings().opener) w.app()->settings().opener(requested);
    return TRUE;
  }
  WebKitURIResponse* response = webkit_response_policy_decision_get_response(decision);
  guint code = response ? webkit_uri_response_get_status_code(response) : 0;
  if (code < 400 || !w.has_load_failed_handler()) return FALSE;
  const char* uri = webkit_uri_response_get_uri(response);
  LoadFailure f{detail::http_error_status(static_cast<int>(code)), uri ? uri : ""};
  // The load stops here; its failure (interrupted by policy) then shows the handler's page.
  w.pending_http_failure = f;
  webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(decision));
  return TRUE;
}

gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  auto w = signal_window(data);
  if (!w) return FALSE;
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION:
      return decide_navigation(view, WEBKIT_NAVIGATION_POLICY_DECISION(decision), *w);
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: {
      WebKitNavigationAction* action =
          webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      std::string target = request_uri(webkit_navigation_action_get_request(action));
      // Never loaded here: the program opens no window of the page's own.
      Verdict verdict = detail::judge_new_window(target);
      webkit_policy_decision_ignore(decision);
      if (verdict == Verdict::OpenExternally && w->app()->settings().opener) w->app()->settings().opener(target);
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE:
      return decide_response(WEBKIT_RESPONSE_POLICY_DECISION(decision), *w);
    default:
      return FALSE;
  }
}

// Pages may not open windows of their own; only the program's commands do. A request that got
// here without a policy decision goes where a new-window request goes.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
  auto w = signal_window(data);
  if (!w || !action) return nullptr;
  std::string target = request_uri(webkit_navigation_action_get_request(action));
  if (detail::judge_new_window(target) == Verdict::OpenExternally && w->app()->settings().opener)
    w->app()->settings().opener(target);
  return nullptr;
}

// What is dragged over the view: if it is dropped, WebKit would load it in place of the page.
void on_drag_data_received(GtkWidget*, GdkDragContext*, gint, gint, GtkSelectionData* selection, guint, guint,
                           gpointer data) {
  auto w = signal_window(data);
  if (!w || !selection) return;
  if (gchar** uris = gtk_selection_data_get_uris(selection)) {
    // WebKit loads the first; a few more are remembered for good measure.
    for (int i = 0; uris[i] && i < 16; ++i) w->note_dragged(uris[i]);
    g_strfreev(uris);
  }
  if (guchar* text = gtk_selection_data_get_text(selection)) {
    // A text drop of an address: one per line, as in a URI list.
    std::string all(reinterpret_cast<const char*>(text));
    g_free(text);
    std::size_t start = 0;
    // Only the first lines matter: a long text is no address WebKit would load.
    for (int lines = 0; start <= all.size() && lines < 16; ++lines) {
      std::size_t end = all.find_first_of("\r\n", start);
      if (end == std::string::npos) end = all.size();
      std::string line = all.substr(start, end - start);
      start = end + 1;
      auto first = line.find_first_not_of(" \t");
      auto last = line.find_last_not_of(" \t");
      if (first == std::string::npos) continue;
      line = line.substr(first, last - first + 1);
      if (!detail::scheme_of(line).empty()) w->note_dragged(line);
    }
  }
}

}  // namespace

void install_navigation_policy(WebKitWebView* view, const std::weak_ptr<WindowImpl>& window) {
  connect_window_signal(view, "load-failed", G_CALLBACK(on_load_failed), window);
  connect_window_signal(view, "load-failed-with-tls-errors", G_CALLBACK(on_load_failed_with_tls_errors), window);
  connect_window_signal(view, "decide-policy", G_CALLBACK(on_decide_policy), window);
  connect_window_signal(view, "create", G_CALLBACK(on_create), window);
  connect_window_signal(view, "drag-data-received", G_CALLBACK(on_drag_data_received), window);
}

}  // namespace webshell::gtk
