// The page's URI schemes (the bundle under app://, local files under asset://)
// and where a view of ours may navigate.
#include <filesystem>

#include <libsoup/soup.h>

#include "logging/log.hpp"
#include "shell/bundle.hpp"
#include "shell/gtk/shell_parts.hpp"
#include "shell/software_gl.hpp"
#include "shell/uri_paths.hpp"

namespace orvalin::shell {
namespace {

constexpr const char* kAppScheme = "app";
constexpr const char* kAssetScheme = "asset";

// Answers a scheme request with `stream` (taken over). `allow_origin`: the one
// origin that may read the answer from a script of another origin, if any.
void finish_with_stream(WebKitURISchemeRequest* request, int status, const std::string& mime,
                        GInputStream* stream, gint64 length, const std::string& allow_origin = {}) {
  WebKitURISchemeResponse* resp = webkit_uri_scheme_response_new(stream, length);
  webkit_uri_scheme_response_set_status(resp, static_cast<guint>(status), nullptr);
  webkit_uri_scheme_response_set_content_type(resp, mime.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  if (!allow_origin.empty())
    soup_message_headers_append(headers, "Access-Control-Allow-Origin", allow_origin.c_str());
  soup_message_headers_append(headers, "Cache-Control", "no-cache");
  webkit_uri_scheme_response_set_http_headers(resp, headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, resp);
  // Drops the references held here; WebKit keeps its own until the body has been read, and a
  // caller must not touch the stream after this call.
  g_object_unref(resp);
  g_object_unref(stream);
}

void finish(WebKitURISchemeRequest* request, int status, const std::string& mime, std::string body,
            const std::string& allow_origin = {}) {
  // g_bytes_new copies the body, so the stream stays readable after the string is gone.
  auto* bytes = g_bytes_new(body.data(), body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  finish_with_stream(request, status, mime, stream, static_cast<gint64>(body.size()), allow_origin);
}

}  // namespace

void DesktopShell::register_schemes() {
  WebKitSecurityManager* sm = webkit_web_context_get_security_manager(context_);
  for (const char* scheme : {kAppScheme, kAssetScheme}) {
    // Secure keeps loads from these schemes from counting as mixed content. CORS-enabled lets
    // scripts send cross-origin requests to them, and the Allow-Origin header then decides who may
    // read the answer.
    webkit_security_manager_register_uri_scheme_as_secure(sm, scheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(sm, scheme);
  }
  // The handlers get a bare pointer to this shell with no destroy notify, so the shell must
  // outlive every request the context can still make.
  webkit_web_context_register_uri_scheme(context_, kAppScheme, on_app_scheme, this, nullptr);
  webkit_web_context_register_uri_scheme(context_, kAssetScheme, on_asset_scheme, this, nullptr);
}

void DesktopShell::on_app_scheme(WebKitURISchemeRequest* request, gpointer) {
  const Bundle& bundle = page_bundle();
  auto path = uri_path(webkit_uri_scheme_request_get_uri(request));
  auto file = resolve_app_path(path, [&bundle](const std::string& name) { return bundle.has(name); });
  // An unresolved path and a failed bundle read both end as an empty body, so both answer 404.
  std::optional<std::string> body = file ? bundle.read(*file) : std::nullopt;
  if (!body) {
    finish(request, 404, "text/plain", "not found");
    return;
  }
  // The type follows the resolved file, not the requested path: "/" is served as index.html and
  // has no extension of its own.
  finish(request, 200, mime_type_for(*file), std::move(*body));
}

void DesktopShell::on_asset_scheme(WebKitURISchemeRequest* request, gpointer self) {
  auto* shell = static_cast<DesktopShell*>(self);
  // Only the program's own pages may read local files from a script; an image
  // element needs no permission at all.
  const std::string origin = shell->own_origin();
  // Refusals carry the origin header too, so the page's script can read the status and text
  // instead of seeing a bare network error.
  if (!shell->config_.asset_protocol_enabled) {
    finish(request, 403, "text/plain", "asset protocol disabled", origin);
    return;
  }
  auto path =
      resolve_asset_path(uri_path(webkit_uri_scheme_request_get_uri(request)), shell->config_.asset_scope);
  // No path means the scope check refused it: 403, while a permitted path without a regular file
  // gets 404.
  if (!path) {
    finish(request, 403, "text/plain", "forbidden", origin);
    return;
  }
  // Only a regular file: opening a FIFO for reading would block the window thread.
  std::error_code ec;
  // The error_code overload returns false on failure rather than throwing through WebKit's C
  // callback.
  if (!std::filesystem::is_regular_file(*path, ec)) {
    finish(request, 404, "text/plain", "not found", origin);
    return;
  }
  auto size = static_cast<gint64>(std::filesystem::file_size(*path, ec));
  // Streamed: WebKit reads the file in pieces off the window thread, however large.
  GFile* file = g_file_new_for_path(path->c_str());
  // If file_size failed, ec is set and size is meaningless, so the file is not opened and the
  // request ends as 404.
  GFileInputStream* in = ec ? nullptr : g_file_read(file, nullptr, nullptr);
  g_object_unref(file);
  if (!in) {
    finish(request, 404, "text/plain", "not found", origin);
    return;
  }
  finish_with_stream(request, 200, mime_type_for(path->filename().string()), G_INPUT_STREAM(in), size,
                     origin);
}

std::string DesktopShell::own_prefix() const {
  if (options_.dev_url) {
    std::string base = uri_origin(*options_.dev_url);
    return base + "/";
  }
  return std::string(kAppScheme) + "://localhost/";
}

std::string DesktopShell::own_origin() const {
  auto prefix = own_prefix();
  prefix.pop_back();
  return prefix;
}

// Returning TRUE tells WebKit the decision was made here, so each such path must first call use or
// ignore on it.
gboolean DesktopShell::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                        WebKitPolicyDecisionType type, gpointer self) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return FALSE;  // responses: the default
  auto* shell = static_cast<DesktopShell*>(self);
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  std::string target = uri ? uri : "";
  Navigation verdict = judge_navigation(target, shell->own_prefix());
  // No view of ours opens another window.
  if (verdict == Navigation::Stay && type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  // Also reached by a page of ours asking for a new window: its verdict is Stay, so it is dropped
  // and logged below, not sent to the browser.
  webkit_policy_decision_ignore(decision);
  // A script that redirects by itself fails both tests, so a page cannot start the browser without
  // a click or other gesture.
  bool by_user =
      webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED ||
      webkit_navigation_action_is_user_gesture(action);
  if (verdict == Navigation::OpenOutside && by_user) {
    // Only the origin is logged, which keeps paths and query strings out of the log.
    log::lib()->info("链接交给系统浏览器打开: {}", uri_origin(target));
    GError* err = nullptr;
    if (!gtk_parts::launch_default_for_uri(target, &err)) {
      log::lib()->warn("无法打开系统浏览器: {}", err ? err->message : "");
      if (err) g_error_free(err);
    }
  } else {
    log::lib()->warn("已阻止页面离开应用: {}", uri_origin(target));
  }
  return TRUE;
}

std::string DesktopShell::page_url(const std::string& page) const {
  std::string rel = page;
  while (!rel.empty() && rel[0] == '/') rel.erase(0, 1);
  // The page routes by path: it must start at "/", which both servers answer with index.html.
  if (rel == "index.html") rel.clear();
  if (options_.dev_url) {
    std::string base = *options_.dev_url;
    if (base.empty() || base.back() != '/') base += '/';
    // A dot anywhere in the name counts as an extension, so "help.html" stays as it is; an empty
    // name must stay empty to keep the root path.
    if (!rel.empty() && rel.find('.') == std::string::npos) rel += ".html";
    return base + rel;
  }
  return std::string(kAppScheme) + "://localhost/" + rel;
}

namespace gtk_parts {

bool launch_default_for_uri(const std::string& uri, GError** error) {
  GdkDisplay* display = gdk_display_get_default();
  // Either branch yields a reference owned here, released once after the launch.
  GAppLaunchContext* context = display ? G_APP_LAUNCH_CONTEXT(gdk_display_get_app_launch_context(display))
                                       : g_app_launch_context_new();
  // Unset only in the launched program's environment; this process keeps the variable for the web
  // processes it starts later.
  if (auto variable = cpu_egl_variable()) g_app_launch_context_unsetenv(context, variable->c_str());
  gboolean ok = g_app_info_launch_default_for_uri(uri.c_str(), context, error);
  g_object_unref(context);
  return ok;
}

}  // namespace gtk_parts

}  // namespace orvalin::shell
