#pragma once
// The headless console: the real dispatcher and engine driven by JSON lines.
//   in:  {"id": <n>, "cmd": "<command>", "args": {...}}          one request per line
//   out: {"id": <n>, "ok": true, "value": <result>}              one line per answer
//        {"id": <n>, "ok": false, "error": <rejection>}
//        {"event": "<name>", "window": "<label>", "payload": <json>, "t": <ms since start>}
// Logs go to standard error. Requests run concurrently, as from the page; the
// console exits when standard input closes and every answer has been printed.
namespace orvalin::headless {

int run_console();

}  // namespace orvalin::headless
