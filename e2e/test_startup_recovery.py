"""Start-up on damaged stored data, in the real app: each case still reaches the main
window by itself (the page signals readiness), logs what it found, and keeps the damaged
data where a user can find it."""

import glob
import json
import os
import shutil
import signal
import tempfile
import unittest

from orvalin_e2e import AppSession, wait_until

DATA = ".local/share/app.orvalin"
SECRET_MARK = "tok-e2e-7731"


def write(home, name, text):
    path = os.path.join(home, DATA, name)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)
    return path


def read(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


def kept_copies(home, name):
    return glob.glob(os.path.join(home, DATA, f"{name}.broken-*"))


class StartupRecovery(unittest.TestCase):
    def setUp(self):
        self.home = tempfile.mkdtemp(prefix="orvalin-e2e-recovery-")
        self.addCleanup(shutil.rmtree, self.home, True)

    def start_and_reach_main(self, name):
        """Starts the app on self.home and waits for main, shown without help from the test."""
        app = AppSession(name, home=self.home).start()
        self.addCleanup(app.stop)
        wait_until(lambda: app.is_visible("main"), 40, what="main to show")
        app.find('[data-testid="play-pause"]', timeout=15)
        return app

    def warned(self, app, text):
        return wait_until(lambda: [l for l in app.log_lines() if "[warning]" in l and text in l], 10,
                          what=f"a warning with {text!r}")

    # Each case: what is written before the start, a text of its log line, and a check of
    # what stays on disk afterwards.
    def test_damaged_settings_and_secrets(self):
        broken_config = '{"clientId": "e2e-client", "theme": "LIGHT"'
        cases = [
            ("secret-not-json",
             {".config": json.dumps({"clientId": "e2e-client"}),
              "secrets.json": json.dumps({"account.auth": '{"token": "' + SECRET_MARK})},
             "凭据 account.auth 无法解析",
             lambda: self.assertIn(SECRET_MARK, read(os.path.join(self.home, DATA, "secrets.json")))),
            ("secret-file-broken",
             {".config": json.dumps({"clientId": "e2e-client"}), "secrets.json": '{"ai.apiKey": "' + SECRET_MARK},
             "凭据文件无法解析",
             lambda: self.assertEqual([read(p) for p in kept_copies(self.home, "secrets.json")],
                                      ['{"ai.apiKey": "' + SECRET_MARK])),
            ("config-broken",
             {".config": broken_config},
             "存储文件无法解析",
             lambda: self.assertEqual([read(p) for p in kept_copies(self.home, ".config")], [broken_config])),
            ("config-partial",
             {".config": json.dumps({"service.melody.baseUrl": "http://127.0.0.1:9/"})},
             "设置缺少或无效，已使用默认值",
             lambda: self.assertTrue(json.loads(read(os.path.join(self.home, DATA, ".config"))).get("clientId"))),
        ]
        for name, files, logged, on_disk in cases:
            with self.subTest(name):
                shutil.rmtree(self.home, True)
                for file, text in files.items():
                    write(self.home, file, text)
                app = self.start_and_reach_main(f"recovery-{name}")
                self.warned(app, logged)
                self.assertFalse([l for l in app.log_lines() if SECRET_MARK in l], "no secret in the log")
                on_disk()
                if name == "config-partial":
                    app.click('[data-testid="settings-link"]')
                    wait_until(lambda: app.text('[data-testid="username"]') == "Guest", 10, what="the guest row")
                app.stop()

    def test_a_library_database_that_cannot_be_opened(self):
        app = self.start_and_reach_main("recovery-db-1")
        os.kill(app.app_pid, signal.SIGTERM)
        self.assertEqual(app.exit_status(), 0)
        app.stop()

        junk = b"not a database " * 400
        folders = glob.glob(os.path.join(self.home, DATA, "webview/databases/indexeddb/v1/*/*/"))
        self.assertTrue(folders, "the first start created the library")
        for folder in folders:
            for f in glob.glob(os.path.join(folder, "IndexedDB.sqlite3*")):
                os.remove(f)
            with open(os.path.join(folder, "IndexedDB.sqlite3"), "wb") as f:
                f.write(junk)

        app = self.start_and_reach_main("recovery-db-2")
        self.warned(app, "曲库数据库无法打开")
        for folder in folders:
            with open(os.path.join(folder, "IndexedDB.sqlite3"), "rb") as f:
                self.assertEqual(f.read(), junk, "the damaged database is left as it was")
        app.screenshot("main")


if __name__ == "__main__":
    unittest.main()
