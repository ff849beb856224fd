"""End-to-end tests of the desktop shell: windows, tray, single instance,
deep links, logging and a clean exit."""

import os
import shutil
import signal
import tempfile
import time
import unittest

from orvalin_e2e import LOG_LINE, AppSession, alive, wait_until


class StartUpAndWindows(unittest.TestCase):
    def test_splash_first_then_main_and_close_hides_main(self):
        with AppSession("windows") as app:
            # The page calls loading_complete 1 s after it mounts: look at once.
            splash, main = app.is_visible("splashscreen"), app.is_visible("main")
            app.screenshot("start")
            self.assertTrue(splash, "the splash window is visible at start")
            self.assertFalse(main, "the main window is hidden at start")

            self.assertEqual(app.invoke("loading_complete"), {"ok": True, "value": None})
            wait_until(lambda: app.is_visible("main"), 10, what="main to show")
            self.assertFalse(app.is_visible("splashscreen"), "the splash window is closed")
            app.screenshot("main-shown")

            # A second loading_complete changes nothing.
            self.assertEqual(app.invoke("loading_complete"), {"ok": True, "value": None})
            time.sleep(0.3)
            self.assertTrue(app.is_visible("main"))

            # Closing main hides it; the process and the page keep running.
            self.assertTrue(app.invoke("plugin:window|close", {"label": "main"})["ok"])
            wait_until(lambda: not app.is_visible("main"), 10, what="main to hide")
            self.assertTrue(app.app_alive())

            # The tray item "显示主界面" brings it back.
            app.invoke("plugin:automation|tray_menu_click", {"id": "show_and_focus"})
            wait_until(lambda: app.is_visible("main"), 10, what="main to come back")

            # Any other menu id is only logged.
            app.invoke("plugin:automation|tray_menu_click", {"id": "bogus"})
            wait_until(lambda: any('[orvalin_lib][info] menu item "bogus" not handled' in line
                                   for line in app.log_lines()), 10, what="the unhandled-item record")
            self.assertTrue(app.is_visible("main"))

    def test_bridge_answers_and_rejections_reach_the_page(self):
        with AppSession("acl") as app:
            r = app.invoke("plugin:window|is_visible", {"label": "main"})
            self.assertTrue(r["ok"])
            # The page of main may not pretend to be another window: the label is the host's.
            label = app.execute("return window.__ORVALIN__.label;")
            self.assertEqual(label, "main")
            r = app.invoke("plugin:http|fetch", {"url": "file:///etc/passwd"})
            self.assertEqual(r, {"ok": False, "error": "url not allowed on the configured scope: file:///etc/passwd"})
            r = app.invoke("no_such_command")
            self.assertEqual(r, {"ok": False, "error": "Command no_such_command not found"})


class Schemes(unittest.TestCase):
    FETCH = """
        const [url, done] = arguments;
        fetch(url).then((r) => r.text().then((t) => done([r.status, t])), (e) => done([0, String(e)]));
    """

    def test_pages_and_local_files_come_from_their_schemes(self):
        with AppSession("schemes") as app:
            cover = os.path.join(app.home, "封面 1.txt")
            with open(cover, "w", encoding="utf-8") as f:
                f.write("cover bytes")
            url = app.execute("return window.__ORVALIN__.convertFileSrc(arguments[0]);", [cover])
            self.assertEqual(app.execute_async(self.FETCH, [url]), [200, "cover bytes"])
            missing = app.execute("return window.__ORVALIN__.convertFileSrc('/no/such/file');")
            self.assertEqual(app.execute_async(self.FETCH, [missing])[0], 404)

            status, index = app.execute_async(self.FETCH, ["app://localhost/index.html"])
            self.assertEqual(status, 200)
            # client-side routes, and paths that try to climb out, get the page itself
            for path in ["/settings/account", "/%2e%2e/%2e%2e/etc/passwd", "/..%2f..%2fetc%2fpasswd"]:
                self.assertEqual(app.execute_async(self.FETCH, ["app://localhost" + path]), [200, index], path)


class WebsiteData(unittest.TestCase):
    def test_local_storage_persists_under_the_app_data_folder(self):
        home = tempfile.mkdtemp(prefix="orvalin-e2e-home-")
        try:
            with AppSession("data-1", home=home) as app:
                app.execute("localStorage.setItem('e2e-key', 'kept');")
                app.execute_async("""
                    const done = arguments[0];
                    const open = indexedDB.open('e2e-db', 1);
                    open.onupgradeneeded = () => open.result.createObjectStore('s');
                    open.onsuccess = () => {
                      const tx = open.result.transaction('s', 'readwrite');
                      tx.objectStore('s').put('stored', 'k');
                      tx.oncomplete = () => done(true);
                    };
                """)
                # WebKit writes localStorage to disk in batches: give it a moment.
                time.sleep(1.5)
                os.kill(app.app_pid, signal.SIGTERM)
                self.assertEqual(app.exit_status(), 0)
            data = os.path.join(home, ".local/share/app.orvalin/webview")
            self.assertTrue(os.path.isdir(data), "website data lives in the app's data folder")
            with AppSession("data-2", home=home) as app:
                self.assertEqual(app.execute("return localStorage.getItem('e2e-key');"), "kept")
                value = app.execute_async("""
                    const done = arguments[0];
                    const open = indexedDB.open('e2e-db', 1);
                    open.onsuccess = () => {
                      const req = open.result.transaction('s').objectStore('s').get('k');
                      req.onsuccess = () => done(req.result);
                    };
                """)
                self.assertEqual(value, "stored")
        finally:
            shutil.rmtree(home, ignore_errors=True)


class SingleInstance(unittest.TestCase):
    def test_second_launch_hands_over_its_deep_link_and_shows_main(self):
        with AppSession("deep-link", extra_args=["--single-instance"]) as app:
            app.execute("""
                window.__links = [];
                window.__ORVALIN__.listen('deep-link://new-url', (e) => window.__links.push(e.payload));
            """)
            app.invoke("loading_complete")
            wait_until(lambda: app.is_visible("main"), 10, what="main to show")
            app.invoke("plugin:window|close", {"label": "main"})
            wait_until(lambda: not app.is_visible("main"), 10, what="main to hide")

            url = "orvalin://authorized_e2e?code=42"
            status, output = app.launch_again(url)
            self.assertEqual(status, 0, output)
            links = wait_until(lambda: app.execute("return window.__links;"), 10, what="the deep-link event")
            self.assertEqual(links, [[url]])
            wait_until(lambda: app.is_visible("main"), 10, what="main to come forward")
            self.assertEqual(app.invoke("plugin:deep-link|get_current"), {"ok": True, "value": [url]})
            handed = [line for line in app.log_lines() if "orvalin://authorized_e2e" in line]
            self.assertTrue(handed, "the hand-over is logged")
            messages = [line.split("] ", 1)[1] for line in handed]
            self.assertTrue(all("code=***" in m and "42" not in m for m in messages),
                            "query values (tokens) are not logged")
            app.screenshot("after-deep-link")


class Ending(unittest.TestCase):
    def test_tray_quit_ends_with_code_zero_while_hidden(self):
        with AppSession("tray-quit") as app:
            app.invoke("plugin:window|close", {"label": "main"})
            pid = app.app_pid
            # Test-only hook (automation mode): the same handler the tray menu calls.
            app.fire("plugin:automation|tray_menu_click", {"id": "quit"})
            self.assertEqual(app.exit_status(), 0)
            wait_until(lambda: not alive(pid), 10, what="the process to end")

    def test_sigterm_exits_cleanly_and_the_log_is_well_formed(self):
        with AppSession("sigterm") as app:
            r = app.invoke("plugin:log|log", {"level": "info", "message": "来自页面的记录",
                                              "location": "e2e/test_shell.py:1"})
            self.assertTrue(r["ok"], r)
            r = app.invoke("plugin:log|log_batch", {"records": [
                {"level": "warn", "message": "批量一\n伪造的一行", "location": "e2e/test_shell.py:2"},
                {"level": "info", "message": "批量二", "location": "e2e/test_shell.py:2"}]})
            self.assertTrue(r["ok"], r)
            pid = app.app_pid
            os.kill(pid, signal.SIGTERM)
            self.assertEqual(app.exit_status(), 0)

            self.assertTrue(os.path.exists(app.log_file()))
            lines = [line for line in app.log_lines() if line.strip()]
            self.assertTrue(lines)
            bad = [line for line in lines if not LOG_LINE.match(line)]
            self.assertEqual(bad, [], "every line: [date][time][target][level] message")
            self.assertTrue(any("[orvalin_lib][info]" in line for line in lines))
            self.assertTrue(any("[webview][info] e2e/test_shell.py:1: 来自页面的记录" in line for line in lines))
            batch = [line for line in lines if "e2e/test_shell.py:2" in line]
            self.assertEqual(len(batch), 2, batch)
            self.assertIn("[webview][warning] e2e/test_shell.py:2: 批量一\\n伪造的一行", batch[0])
            self.assertIn("[webview][info] e2e/test_shell.py:2: 批量二", batch[1])


if __name__ == "__main__":
    unittest.main(verbosity=2)
