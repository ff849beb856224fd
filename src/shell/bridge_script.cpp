/*
 * Builds the JavaScript text that gives a page its window.__ORVALIN__ object. invoke() posts a
 * command with the key and turns the answer into a resolved value or a rejection, while listen()
 * and __dispatch() share a map of callbacks per event name.
 */
#include "shell/bridge_script.hpp"

#include <nlohmann/json.hpp>

namespace orvalin::shell {

// Events go to a copy of the callback set, so a callback may unsubscribe during dispatch; one that
// throws is logged and the rest still run.
std::string bridge_script(std::string_view window_label, std::string_view key) {
  // The host answers every call with the JSON text of {ok, value} or {ok, error}.
  static constexpr std::string_view kBody = R"js(
  if (window.__ORVALIN__) return;
  const listeners = new Map();
  const post = (message) => window.webkit.messageHandlers.ipc.postMessage(message);
  Object.defineProperty(window, '__ORVALIN__', {
    configurable: false,
    writable: false,
    value: Object.freeze({
      label,
      invoke(cmd, args) {
        let reply;
        try {
          reply = post({ cmd: String(cmd), args: args === undefined ? {} : args, key });
        } catch (e) {
          return Promise.reject(String(e));
        }
        return Promise.resolve(reply).then((text) => {
          const r = typeof text === 'string' ? JSON.parse(text) : text;
          if (r && r.ok) return r.value;
          throw r ? r.error : 'no answer';
        });
      },
      listen(event, cb) {
        const set = listeners.get(event) || new Set();
        set.add(cb);
        listeners.set(event, set);
        return () => set.delete(cb);
      },
      convertFileSrc(path) {
        return 'asset://localhost/' + encodeURIComponent(path);
      },
      __dispatch(message) {
        const set = listeners.get(message.event);
        if (!set) return;
        for (const cb of Array.from(set)) {
          try {
            cb({ event: message.event, payload: message.payload });
          } catch (e) {
            console.error(e);
          }
        }
      },
    }),
  });
)js";
  // The wrapping function keeps `key` and `listeners` out of the page's globals and makes the
  // body's early return legal. dump() quotes and escapes both values: main becomes const label =
  // "main";
  return "(() => {\n  const label = " + nlohmann::ordered_json(std::string(window_label)).dump() + ";\n" +
         "  const key = " + nlohmann::ordered_json(std::string(key)).dump() + ";" + std::string(kBody) +
         "})();\n";
}

}  // namespace orvalin::shell
