// The IPC bridge of the desktop shell: messages from the pages (only from the
// bridge of our own pages), their answers, and events sent to the pages.
#include <atomic>
#include <memory>
#include <random>

#include <fmt/format.h>

#include "core/bounded_json.hpp"
#include "logging/log.hpp"
#include "shell/bridge_script.hpp"
#include "shell/gtk/main_thread.hpp"
#include "shell/gtk/shell_parts.hpp"
#include "shell/uri_paths.hpp"

namespace orvalin::shell {

namespace gtk_parts {

std::string script_json(const nlohmann::ordered_json& value) {
  return value.dump(-1, ' ', true, nlohmann::ordered_json::error_handler_t::replace);
}

std::string random_key() {
  std::random_device device;
  std::string key;
  for (int i = 0; i < 4; ++i) key += fmt::format("{:08x}", device());
  return key;
}

}  // namespace gtk_parts

using gtk_parts::script_json;

void DesktopShell::on_ipc(IpcSource* source, JSCValue* message, WebKitScriptMessageReply* reply) {
  char* text = jsc_value_to_json(message, 0);
  // Page messages carry whole files at times (a cover, a store file): a larger
  // limit than a console line, the same depth limit.
  auto doc = core::parse_json(text ? text : "null", core::JsonLimits{.max_bytes = 64 * 1024 * 1024})
                 .value_or(nullptr);
  g_free(text);
  // The answer may come from a pool thread later: keep the reply and the
  // script context alive, and answer on the window thread, once.
  webkit_script_message_reply_ref(reply);
  auto* ctx = JSC_CONTEXT(g_object_ref(jsc_value_get_context(message)));
  struct Pending {
    WebKitScriptMessageReply* reply;
    JSCContext* ctx;
    std::atomic<bool> answered{false};
    ~Pending() {
      webkit_script_message_reply_unref(reply);
      g_object_unref(ctx);
    }
  };
  auto pending = std::make_shared<Pending>();
  pending->reply = reply;
  pending->ctx = ctx;
  auto answer = [pending](nlohmann::ordered_json envelope) {
    if (pending->answered.exchange(true)) return;
    run_on_window_thread([pending, text = script_json(envelope)] {
      JSCValue* v = jsc_value_new_string(pending->ctx, text.c_str());
      webkit_script_message_reply_return_value(pending->reply, v);
      g_object_unref(v);
    });
  };
  Reply r{[answer](nlohmann::ordered_json value) {
            answer({{"ok", true}, {"value", std::move(value)}});
          },
          [answer](nlohmann::ordered_json error) {
            answer({{"ok", false}, {"error", std::move(error)}});
          }};
  if (!from_own_page(source->label, doc)) {
    log::lib()->warn("拒绝了不是来自应用页面的调用 (窗口 {})", source->label);
    r.reject("forbidden: the call does not come from the application's page");
    return;
  }
  if (!doc.contains("cmd") || !doc["cmd"].is_string()) {
    r.reject("invalid call: expected {cmd, args}");
    return;
  }
  auto args = doc.contains("args") ? doc["args"] : nlohmann::ordered_json::object();
  router_.route(source->label, doc["cmd"].get<std::string>(), std::move(args), std::move(r));
}

bool DesktopShell::from_own_page(const std::string& label, const nlohmann::ordered_json& message) {
  // The message handler exists in every frame of the view; only the bridge of
  // the view's own page knows the key, and the view must still show our page.
  if (!message.is_object()) return false;
  auto key = message.find(kBridgeKeyField);
  if (key == message.end() || !key->is_string() || key->get_ref<const std::string&>() != ipc_key_)
    return false;
  WebWindow* w = find(label);
  const char* shown = w ? webkit_web_view_get_uri(w->view) : nullptr;
  return shown && judge_navigation(shown, own_prefix()) == Navigation::Stay;
}

void DesktopShell::eval_in(WebWindow& w, const std::string& script) {
  webkit_web_view_evaluate_javascript(w.view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                      nullptr, nullptr, nullptr, nullptr);
}

void DesktopShell::emit_to(std::string_view window, std::string_view event,
                           const nlohmann::ordered_json& payload) {
  std::string script = "window.__ORVALIN__ && window.__ORVALIN__.__dispatch(" +
                       script_json({{"event", std::string(event)}, {"payload", payload}}) + ");";
  run_on_window_thread([this, label = std::string(window), script = std::move(script)] {
    if (auto* w = find(label)) eval_in(*w, script);
  });
}

void DesktopShell::emit_all(std::string_view event, const nlohmann::ordered_json& payload) {
  std::string script = "window.__ORVALIN__ && window.__ORVALIN__.__dispatch(" +
                       script_json({{"event", std::string(event)}, {"payload", payload}}) + ");";
  run_on_window_thread([this, script = std::move(script)] {
    for (auto& [label, w] : windows_) eval_in(w, script);
  });
}

}  // namespace orvalin::shell
