"""End-to-end tests of the page in the real app: the frame it shows in main, and what it
writes (settings, the library database) coming back after a restart."""

import os
import shutil
import signal
import tempfile
import unittest

from orvalin_e2e import SEED_QUEUE, AppSession, local_song, wait_until


def dark(app):
    return app.execute("return document.documentElement.classList.contains('dark');")


class Frame(unittest.TestCase):
    def test_main_shows_sidebar_header_content_and_player_bar(self):
        with AppSession("page-frame") as app:
            app.show_main()
            app.screenshot("main")
            for css in ["aside.aside", ".frame-main header.header", "main.content",
                        '[data-view="Player"]', '[data-testid="settings-link"]']:
                self.assertTrue(app.execute("return !!document.querySelector(arguments[0]);", [css]), css)
            self.assertIn("专辑", app.text("aside.aside"))
            # The first start has no saved settings: the dark theme is the default.
            self.assertTrue(dark(app))

    # The page routes by path: opened at /index.html it would match no route and show nothing.
    def test_main_opens_on_the_default_route(self):
        with AppSession("page-route") as app:
            app.show_main()
            shown = app.execute("const v = document.querySelector('main.content [data-view]');"
                                "return [location.pathname, v && v.dataset.view];")
            self.assertEqual(shown, ["/", "Album"])


class Persistence(unittest.TestCase):
    def setUp(self):
        self.home = tempfile.mkdtemp(prefix="orvalin-e2e-home-")
        self.addCleanup(shutil.rmtree, self.home, True)
        self.songs = [local_song(f"local:e2e{n}", name, "/music", f"f{n}", "flac", 100, 2000 - n)
                      for n, name in enumerate(["晴天", "Second Song"])]

    def stop_cleanly(self, app):
        os.kill(app.app_pid, signal.SIGTERM)
        self.assertEqual(app.exit_status(), 0)

    def test_theme_and_queue_come_back_after_a_restart(self):
        with AppSession("page-persist-1", home=self.home) as app:
            app.show_main()
            app.click('[data-testid="settings-link"]')
            wait_until(lambda: app.execute("return location.pathname;") == "/settings", 10,
                       what="the settings page")
            app.click('label[data-theme="LIGHT"]')
            wait_until(lambda: not dark(app), 10, what="the light theme")
            app.screenshot("light")
            stored = app.execute_async(SEED_QUEUE, [self.songs])
            self.assertEqual(stored, ["晴天", "Second Song"])
            self.stop_cleanly(app)

        with AppSession("page-persist-2", home=self.home) as app:
            app.show_main()
            self.assertFalse(dark(app), "the saved light theme is applied at start")
            app.click('[data-testid="settings-link"]')
            checked = app.find('label[data-theme="LIGHT"].is-checked')
            self.assertTrue(checked)

            app.click('[data-testid="queue"]')
            wait_until(lambda: app.text('[data-testid="queue-count"]') == "2", 10, what="the queue count")
            names = app.execute("return [...document.querySelectorAll('[data-testid=\"queue-row\"] .row-name')]"
                                ".map((e) => e.textContent.trim());")
            self.assertEqual(names, ["晴天", "Second Song"])
            app.screenshot("queue-after-restart")
            self.stop_cleanly(app)


if __name__ == "__main__":
    unittest.main(verbosity=2)
