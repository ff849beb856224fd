"""The web view loads only the program: a script that sends the main window to an outside
page leaves it where it is, an outside page never loads into a frame, and a frame of
another origin that finds the host's message handler gets no service from it."""

import http.server
import os
import shutil
import tempfile
import threading
import unittest

from orvalin_e2e import AppSession, wait_until

BLOCKED = "已阻止页面离开应用"


class OutsideServer:
    """A loopback web server that records every path asked for."""

    def __init__(self):
        self.paths = []
        outer = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                outer.paths.append(self.path)
                body = b"<html><body>outside</body></html>"
                self.send_response(200)
                self.send_header("Content-Type", "text/html")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.url = f"http://127.0.0.1:{self.httpd.server_address[1]}/"
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()

    def close(self):
        self.httpd.shutdown()
        self.httpd.server_close()


# A frame of another origin (sandboxed: an opaque origin) tries the host's message
# handler directly, as the bridge would, to write a file.
FOREIGN_FRAME = """
    const [target, done] = arguments;
    const frame = document.createElement('iframe');
    frame.setAttribute('sandbox', 'allow-scripts');
    frame.srcdoc = `<script>
      const say = (m) => parent.postMessage(m, '*');
      const h = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.ipc;
      if (!h) say({kind: 'no handler'});
      else Promise.resolve(h.postMessage({cmd: 'plugin:fs|write_text_file',
                                          args: {path: ${JSON.stringify(target)}, contents: 'owned'}}))
        .then((r) => say({kind: 'answer', value: r}), (e) => say({kind: 'refused', value: String(e)}));
    <\\/script>`;
    window.addEventListener('message', (m) => done(m.data), {once: true});
    document.body.appendChild(frame);
"""


class Lockdown(unittest.TestCase):
    def setUp(self):
        self.server = OutsideServer()
        self.addCleanup(self.server.close)
        self.work = tempfile.mkdtemp(prefix="orvalin-e2e-lockdown-")
        self.addCleanup(shutil.rmtree, self.work, True)

    def test_outside_pages_stay_outside_and_foreign_frames_get_nothing(self):
        with AppSession("lockdown") as app:
            app.find('[data-testid="play-pause"]', timeout=20)
            home = app.execute("return location.href;")
            self.assertTrue(home.startswith("app://localhost/"), home)

            def blocked():
                return sum(BLOCKED in line for line in app.log_lines())

            # A script sends the window elsewhere: refused, the page stays and still works.
            app.execute("location.href = arguments[0];", [self.server.url + "page.html"])
            wait_until(lambda: blocked() >= 1, 15, what="the navigation to be refused")
            self.assertEqual(app.execute("return location.href;"), home)
            self.assertTrue(app.invoke("plugin:window|is_visible", {"label": "main"})["ok"])

            # An outside page in a frame is never even asked for.
            app.execute("const f = document.createElement('iframe'); f.src = arguments[0];"
                        "document.body.appendChild(f);", [self.server.url + "framed.html"])
            wait_until(lambda: blocked() >= 2, 15, what="the frame's load to be refused")

            # A foreign frame that reaches the message handler: no file is written.
            target = os.path.join(self.work, "owned.txt")
            result = app.execute_async(FOREIGN_FRAME, [target])
            self.assertIn(result["kind"], ("no handler", "answer", "refused"), result)
            if result["kind"] == "answer":
                answer = result["value"]
                self.assertIn('"ok":false', answer.replace(" ", ""), answer)
                self.assertIn("forbidden", answer)
            self.assertFalse(os.path.exists(target))
            # The page's own bridge still works.
            self.assertTrue(app.invoke("plugin:fs|write_text_file", {"path": target, "contents": "ours"})["ok"])
            with open(target) as f:
                self.assertEqual(f.read(), "ours")
            app.screenshot("after")
        self.assertEqual(self.server.paths, [])


if __name__ == "__main__":
    unittest.main()
