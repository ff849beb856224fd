"""End to end: a WebDAV source in the real app against a real Apache mod_dav server.
Connect through the form (without and with authentication, a wrong password refused),
browse with "." and "..", choose a folder, see its songs catalogued in "曲库" with the
WebDAV tag, and meet the refusal to play one. The password stays out of plain files."""

import hashlib
import os
import shutil
import subprocess
import tempfile
import unittest

from apache_dav import PASSWORD, USER, ApacheDav
from orvalin_e2e import AppSession, wait_until
from drive_playback import DATA
from test_aliyun import GO, dialog_window, make_audio

REFUSAL = "桌面端暂不支持WebDAV"
FILL = """
    const [css, text] = arguments;
    const el = document.querySelector(css);
    el.value = text;
    el.dispatchEvent(new Event('input', { bubbles: true }));
"""
NAMES = "return [...document.querySelectorAll('.folder-chooser .entry .name')].map(e => e.textContent);"
MESSAGES = "return [...document.querySelectorAll('.el-message')].map(e => e.innerText);"


@unittest.skipUnless(shutil.which("apache2") and shutil.which("htpasswd"), "needs Apache httpd with mod_dav")
class WebDAV(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="orvalin-e2e-webdav-")
        self.addCleanup(shutil.rmtree, self.work, True)
        self.dav = ApacheDav()
        self.addCleanup(self.dav.close)
        chosen = os.path.join(self.dav.open_root, "音乐 #1")
        os.makedirs(os.path.join(chosen, "Live"))
        os.makedirs(os.path.join(self.dav.open_root, "Other"))
        os.makedirs(os.path.join(self.dav.secure_root, "Private"))
        make_audio(os.path.join(chosen, "歌 100%.flac"), 2, 440)
        make_audio(os.path.join(chosen, "Live", "b.WAV"), 2, 550)
        make_audio(os.path.join(self.dav.open_root, "Other", "not chosen.flac"), 2, 660)
        with open(os.path.join(chosen, "cover.jpg"), "wb") as f:
            f.write(b"\xff\xd8 not a song")
        self.dav.start()
        self.home = os.path.join(self.work, "home")

    def connect(self, app, path, username="", password=""):
        app.execute(GO, ["/webDAVAuth"])
        app.find('[data-view="Auth"]')
        app.execute("[...document.querySelectorAll('[data-testid=\"protocol\"] .el-radio')]"
                    ".find(e => e.textContent.trim() === 'http').click();")
        for testid, text in [("addr", "127.0.0.1"), ("port", str(self.dav.port)), ("path", path),
                             ("username", username), ("password", password)]:
            app.execute(FILL, [f'input[data-testid="{testid}"]', text])
        app.click('[data-testid="confirm"]')

    def session(self, flow):
        with AppSession("webdav", home=self.home) as app:
            try:
                app.show_main()
                flow(app)
            except BaseException:
                print("\n".join(app.log_lines()[-25:]))
                print(app.execute("return [location.pathname, document.body.innerText.slice(0, 300)]"))
                app.screenshot_display("failed")
                raise

    def test_connect_browse_choose_catalogue_and_refuse_to_play(self):
        self.session(self.catalogue)

    def catalogue(self, app):
        self.connect(app, "dav")
        wait_until(lambda: app.execute("return location.pathname;") == "/webdavDriveFolder", 20,
                   what="the chooser after the connection test")
        wait_until(lambda: app.execute(NAMES) == [".", "Other", "音乐 #1"]
                   or app.execute(NAMES) == [".", "音乐 #1", "Other"], 20, what="the top folders")

        app.click('.entry[data-path="/音乐 #1/"] .name')
        wait_until(lambda: app.execute(NAMES) == [".", "..", "Live"], 20, what="the chosen folder")
        app.execute("[...document.querySelectorAll('.folder-chooser .entry')]"
                    ".find(e => e.querySelector('.name').textContent === '.').querySelector('.el-checkbox').click();")
        app.screenshot("webdav-chooser")
        app.click('[data-testid="confirm"]')
        wait_until(lambda: app.execute("return location.pathname;") == "/audio", 10, what="曲库")

        song = "/音乐 #1/歌 100%.flac"
        row = f'[data-testid="song-row"][data-id="uguest:{hashlib.md5(song.encode()).hexdigest()}"]'
        app.find(row, timeout=60)
        live = "/音乐 #1/Live/b.WAV"
        app.find(f'[data-testid="song-row"][data-id="uguest:{hashlib.md5(live.encode()).hexdigest()}"]', timeout=30)
        self.assertIn("WebDAV", app.text(row))
        self.assertNotIn("not chosen", app.execute("return document.body.innerText;"))
        app.screenshot("webdav-songs")

        # Playing a WebDAV song is refused with the dialog, nothing plays.
        app.click_at(row, 0.5, double=True)
        dialog = wait_until(lambda: dialog_window(app), 15, what="the refusal dialog")
        app.screenshot_display("webdav-refusal")
        title = subprocess.run(["xprop", "-id", dialog, "WM_NAME"], env=app.env, capture_output=True, text=True,
                               timeout=10).stdout
        self.assertIn("Orvalin", title)
        app.xdotool("windowfocus", "--sync", dialog)
        app.xdotool("key", "Return")
        wait_until(lambda: not dialog_window(app), 10, what="the dialog to close")

    def test_authentication_wrong_password_refused_right_one_browses(self):
        self.session(self.authenticated)

    def authenticated(self, app):
        self.connect(app, "secure", USER, "wrong")
        wait_until(lambda: "连接信息无效" in app.execute(MESSAGES), 30, what="the refusal of a wrong password")
        self.assertEqual(app.execute("return location.pathname;"), "/webDAVAuth")

        app.execute(FILL, ['input[data-testid="password"]', PASSWORD])
        app.click('[data-testid="confirm"]')
        wait_until(lambda: app.execute("return location.pathname;") == "/webdavDriveFolder", 20,
                   what="the chooser after the connection test")
        wait_until(lambda: app.execute(NAMES) == [".", "Private"], 20, what="the secured folder's listing")

        # The password is in the secret store only, never in a plain file of the app.
        data = os.path.join(self.home, DATA)
        for folder, _, names in os.walk(data):
            if "webview" in os.path.relpath(folder, data).split(os.sep):
                continue
            for name in names:
                if name == "secrets.json":
                    continue
                with open(os.path.join(folder, name), "rb") as f:
                    self.assertNotIn(PASSWORD.encode(), f.read(), f"{name} holds the password")


if __name__ == "__main__":
    unittest.main(verbosity=2)
