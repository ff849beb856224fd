"""End to end: the account and library sync in the real app against the stand-in product
server. Two installations (own HOMEs, both running) log in to one account through the
login page in the "browser" and the deep link of a second launch; songs, a playlist and a
favourite mark made in one show in the other; an edit in each at the same time survives in
both; logging out returns to the guest library and ends sync; no token or sync password
lands in a log or a plain file. A notice from the server shows its dialog and ends the
program."""

import hashlib
import os
import shutil
import stat
import subprocess
import sys
import tempfile
import time
import unittest

from orvalin_e2e import ROOT, AppSession, app_binary, wait_until
from test_library import create_playlist, favorite_names, open_sidebar, row_names, show_main
from test_menus import menu_keys, open_menu

sys.path.insert(0, os.path.join(ROOT, "tools", "standins"))
from standins import Standins  # noqa: E402

PHONE = "13912345678"
GO = "document.querySelector('#app').__vue_app__.config.globalProperties.$router.push(arguments[0]);"

# A browser for the test's HOME: opens the login page, submits its form with the phone
# number in ~/phone, follows the redirects until the program's own scheme and opens that as
# a desktop browser does, by launching the program with it.
FAKE_BROWSER = r'''#!/usr/bin/env python3
import os, sys, urllib.error, urllib.parse, urllib.request
class NoFollow(urllib.request.HTTPRedirectHandler):
    def redirect_request(self, *a, **k):
        return None
opener = urllib.request.build_opener(NoFollow)
url = sys.argv[1]
home = os.environ["HOME"]
with open(os.path.join(home, "browser.log"), "a") as f:
    f.write(url + "\n")
    # The program's own EGL vendor (no renderer) is for its web processes, not a browser's.
    if "__EGL_VENDOR_LIBRARY_FILENAMES" in os.environ:
        f.write("inherited-the-program-egl-vendor\n")
page = opener.open(url, timeout=10).read().decode()
assert 'action="/auth/phone"' in page, page
with open(os.path.join(home, "phone")) as f:
    form = urllib.parse.urlencode({"phone": f.read().strip(), "code": "000000"}).encode()
try:
    opener.open(urllib.parse.urljoin(url, "/auth/phone"), data=form, timeout=10)
except urllib.error.HTTPError as e:
    target = e.headers.get("Location", "")
    if e.code in (301, 302, 303) and target.startswith("orvalin:"):
        os.execv(sys.argv[2], [sys.argv[2], target])
    raise
'''

STORED_SONG = """
    const [id, done] = arguments;
    window.__LIBRARY__.collection('audios').db.get(id).then(
      ({_id, _rev, ...song}) => done(song), () => done(null));
"""
STORED_LISTS = "const done = arguments[0]; window.__FAVORITES__.stored().then(done, (e) => done(String(e)));"
SEED_SONGS = """
    const [songs, done] = arguments;
    window.__LIBRARY__.collection('audios').db.bulkDocs(songs.map((s) => ({...s, _id: s.id})))
      .then(() => done(true), (e) => done(String(e)));
"""
# An edit of one field as the metadata editor stores it: on the latest revision.
EDIT_SONG = """
    const [id, fields, done] = arguments;
    const db = window.__LIBRARY__.collection('audios').db;
    db.get(id).then((doc) => db.put({...doc, ...fields})).then(() => done(true), (e) => done(String(e)));
"""


def install_browser(home):
    """Registers the stand-in browser as the handler of http links in `home`."""
    apps = os.path.join(home, ".local/share/applications")
    os.makedirs(apps, exist_ok=True)
    os.makedirs(os.path.join(home, ".config"), exist_ok=True)
    script = os.path.join(home, "browser.py")
    with open(script, "w") as f:
        f.write(FAKE_BROWSER)
    os.chmod(script, stat.S_IRWXU)
    with open(os.path.join(home, "phone"), "w") as f:
        f.write(PHONE)
    with open(os.path.join(apps, "e2e-browser.desktop"), "w") as f:
        f.write("[Desktop Entry]\nType=Application\nName=E2E Browser\n"
                f"Exec={script} %u {app_binary()}\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n")
    with open(os.path.join(home, ".config/mimeapps.list"), "w") as f:
        f.write("[Default Applications]\nx-scheme-handler/http=e2e-browser.desktop\n"
                "x-scheme-handler/https=e2e-browser.desktop\n")


def drive_song(account_id, n, name):
    """A song as a drive scan stores it for the account (a remote id, so it replicates)."""
    file_id = f"file-{n}"
    return {
        "id": f"u{account_id}:{hashlib.md5(file_id.encode()).hexdigest()}", "uid": account_id,
        "songName": name, "albumImg": "images/default_cover.png", "albumName": "未知", "artistNames": "未知",
        "fileName": name, "path": "/Music", "size": 1000 + n, "audioFrom": "ALIYUN_DRIVE", "fileId": file_id,
        "fileExt": "mp3", "tags": ["aliyun"], "duration": 0, "durationFmt": "00:00", "createTime": 1000 + n,
        "updateTime": 1000 + n, "hasMetadata": False, "topPick": -1, "playCount": 0, "driveId": "d-backup",
    }


def dialog_window(app):
    """The X window id of a shown dialog window of the app, or None."""
    for wid in app.xdotool("search", "--onlyvisible", "--name", "").split():
        kind = subprocess.run(["xprop", "-id", wid, "_NET_WM_WINDOW_TYPE"], env=app.env, capture_output=True,
                              text=True, timeout=10).stdout
        if "_NET_WM_WINDOW_TYPE_DIALOG" in kind:
            return wid
    return None


def username(app):
    return (app.text('[data-testid="username"]') or "").strip()


@unittest.skipUnless(os.path.exists(os.path.join(ROOT, "tools/standins/node_modules")), "stand-ins not installed")
class Account(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="orvalin-e2e-account-")
        self.addCleanup(shutil.rmtree, self.work, True)
        self.standins = Standins(modules=["melody"])
        self.addCleanup(self.standins.stop)
        # Every service of the app on the stand-ins, from the start (the reports run then);
        # each installation on a display of its own, so that the pointer and the keys of
        # the native menus reach the one meant (both windows are named alike).
        saved = {k: os.environ.get(k) for k in ("ORVALIN_STANDINS", "DISPLAY")}
        os.environ["ORVALIN_STANDINS"] = self.standins.url
        os.environ.pop("DISPLAY", None)

        def restore():
            for k, v in saved.items():
                if v is None:
                    os.environ.pop(k, None)
                else:
                    os.environ[k] = v

        self.addCleanup(restore)

    def home(self, name):
        home = os.path.join(self.work, name)
        install_browser(home)
        return home

    def sync_requests(self):
        return len(self.standins.requests(path="/orvalin/*"))

    def login(self, app):
        """登入 in the settings: the login page in the browser, the deep link back."""
        app.execute(GO, ["/settings"])
        app.click('[data-testid="login"]')
        wait_until(lambda: username(app) == f"用户{PHONE[-4:]}", 30, what="the login to complete")
        self.assertTrue(app.execute("return !!document.querySelector('[data-testid=\"logout\"]');"))

    def debug(self, *apps):
        for app in apps:
            print(f"--- {app.name}", "\n".join(app.log_lines()[-20:]), sep="\n")
            try:
                print(app.execute("return [location.pathname, document.querySelector('main.content').innerText.slice(0, 300)]"))
                print(app.execute_async("const d = arguments[0]; window.__LIBRARY__.collection('audios').db"
                                        ".allDocs().then((r) => d([window.__LIBRARY__.accountId, r.rows.map((x) => x.id)]));"))
            except Exception as e:  # noqa: BLE001
                print("page not readable:", e)
            app.screenshot_display(f"{app.name}-failed")

    def test_two_installations_of_one_account(self):
        home_a, home_b = self.home("a"), self.home("b")
        with AppSession("account-a", extra_args=["--single-instance"], home=home_a) as a, \
                AppSession("account-b", extra_args=["--single-instance"], home=home_b) as b:
            try:
                self.flow(a, b)
            except BaseException:
                self.debug(a, b)
                raise
        self.assert_no_credentials([home_a, home_b])

    def flow(self, a, b):
        for app in (a, b):
            show_main(app)

        # A login link that arrives while no login is pending changes nothing.
        stray = self.standins.post("/melody/accounts", {"phone": "13700000000"})["deepLink"]
        a.execute(GO, ["/settings"])
        wait_until(lambda: username(a) == "Guest", 10, what="the guest")
        a.launch_again(stray)
        wait_until(lambda: any("没有进行中的登录，已忽略" in line for line in a.log_lines()), 15,
                   what="the stray link to be turned down")
        self.assertEqual(username(a), "Guest")
        self.assertFalse(a.execute("return !!document.querySelector('[data-testid=\"logout\"]');"))

        self.login(a)
        with open(os.path.join(a.home, "browser.log")) as f:
            self.assertEqual(f.read().split(), [f"{self.standins.url}/auth/phone"])
        account_id = next(x["accountId"] for x in self.standins.get("/melody/accounts") if x["phone"] == PHONE)
        wait_until(lambda: a.execute("return window.__LIBRARY__.accountId;") == account_id, 10,
                   what="the account's library")

        # Installation A: songs (as a drive scan stores them), a playlist with one of them,
        # a favourite mark; all through the page's own paths but the songs.
        names = ["晨曲", "午后", "夜曲"]
        songs = [drive_song(account_id, n, name) for n, name in enumerate(names)]
        self.assertTrue(a.execute_async(SEED_SONGS, [songs]))
        scope = open_sidebar(a, "audio", "Audio", "曲库")
        wait_until(lambda: sorted(row_names(a, scope)) == sorted(names), 15, what="the songs in A")
        create_playlist(a, "同步歌单")
        row = lambda s: f'{scope} [data-testid="song-row"][data-id="{s["id"]}"]'  # noqa: E731
        open_menu(a, row(songs[0]))
        menu_keys(a, "Home", "Down", "Down", "Down", "Down", "Right", "Return")   # 添加到 ▸ 同步歌单
        open_menu(a, row(songs[1]))
        menu_keys(a, "Home", "Down", "Down", "Down", "Down", "Down", "Return")    # 收藏
        wait_until(lambda: (a.execute_async(STORED_SONG, [songs[1]["id"]]) or {}).get("topPick", -1) > 0, 10,
                   what="the mark in A")

        # Installation B logs in to the same account and shows all of it.
        self.login(b)
        wait_until(lambda: b.execute("return window.__LIBRARY__.accountId;") == account_id, 10,
                   what="the account's library in B")
        scope_b = open_sidebar(b, "audio", "Audio", "曲库")
        wait_until(lambda: sorted(row_names(b, scope_b)) == sorted(names), 30, what="the songs in B")
        wait_until(lambda: favorite_names(b) == ["同步歌单"], 15, what="the playlist in B")
        b.click('[data-testid="favorite-row"]')
        wait_until(lambda: row_names(b, 'main.content [data-view="Favorite"]') == [names[0]], 15,
                   what="the playlist's song in B")
        picks = open_sidebar(b, "topPick", "TopPick", "收藏")
        wait_until(lambda: row_names(b, picks) == [names[1]], 15, what="the favourite song in B")
        b.screenshot("synced")

        # An edit in each at the same time: the server holds every push back long enough for
        # both to be made before either installation sees the other's.
        self.standins.script("/orvalin/*", {"fault": "pass", "delayMs": 2500}, method="POST", times=0)
        open_menu(a, '[data-testid="favorite-row"]')
        menu_keys(a, "Home", "Down", "Return")                                       # 重命名
        box = ".el-message-box"
        wait_until(lambda: "重命名歌单" in (a.text(f"{box} .el-message-box__title") or ""), 10, what="the prompt")
        a.execute("const i = document.querySelector(arguments[0]); i.value = '';"
                  "i.dispatchEvent(new Event('input'));", [f"{box} input"])
        a.send_keys(f"{box} input", "改名歌单")
        a.click(f"{box} .custom-confirm-button")
        self.assertTrue(a.execute_async(EDIT_SONG, [songs[2]["id"], {"songName": "夜曲（现场）"}]))
        scope_b = open_sidebar(b, "audio", "Audio", "曲库")
        b.find(f'{scope_b} [data-testid="song-row"][data-id="{songs[2]["id"]}"]')
        open_menu(b, f'{scope_b} [data-testid="song-row"][data-id="{songs[2]["id"]}"]')
        menu_keys(b, "Home", "Down", "Down", "Down", "Down", "Right", "Return")   # 添加到 ▸ 同步歌单
        open_menu(b, f'{scope_b} [data-testid="song-row"][data-id="{songs[2]["id"]}"]')
        menu_keys(b, "Home", "Down", "Down", "Down", "Down", "Down", "Return")    # 收藏
        self.standins.call("DELETE", "/script")

        def converged(app):
            lists = app.execute_async(STORED_LISTS)
            song = app.execute_async(STORED_SONG, [songs[2]["id"]]) or {}
            return (len(lists) == 1 and lists[0]["favoriteName"] == "改名歌单"
                    and [s["id"] for s in lists[0]["audios"]] == [songs[0]["id"], songs[2]["id"]]
                    and song.get("songName") == "夜曲（现场）" and song.get("topPick", -1) > 0)

        for app in (a, b):
            wait_until(lambda: converged(app), 30, 0.3, what=f"both edits in {app.name}")
            wait_until(lambda: favorite_names(app) == ["改名歌单"], 10, what=f"the renamed playlist in {app.name}")
        a.screenshot("both-edits")
        # The pushes were held back: the two edits met as two revisions, which were merged.
        self.assertTrue(any("在别处同时修改的记录" in line for app in (a, b) for line in app.log_lines()))

        # Logout in B: the guest library, and B no longer syncs. With A gone every request
        # to the sync endpoint is B's; a change on the server shows that B is listening ...
        a.stop()
        self.standins.post(f"/melody/sync/{account_id}/audios", [drive_song(account_id, 7, "服务器上的歌")])
        wait_until(lambda: "服务器上的歌" in row_names(b, scope_b), 20, what="B to pull the server's change")
        b.execute(GO, ["/settings"])
        b.click('[data-testid="logout"]')
        wait_until(lambda: username(b) == "Guest", 15, what="the logout")
        wait_until(lambda: b.execute("return window.__LIBRARY__.accountId;") == "guest", 10,
                   what="the guest library")
        scope_b = open_sidebar(b, "audio", "Audio", "曲库")
        wait_until(lambda: row_names(b, scope_b) == [], 10, what="the guest library")
        self.assertEqual(favorite_names(b), [])
        # ... and after the logout a change on the server brings no request from B. The pull
        # above took well under the time given here.
        before = self.sync_requests()
        self.standins.post(f"/melody/sync/{account_id}/audios", [drive_song(account_id, 8, "又一首")])
        time.sleep(4)
        self.assertEqual(self.sync_requests(), before)
        self.assertEqual(row_names(b, scope_b), [])

    def assert_no_credentials(self, homes):
        secrets = set(self.standins.get("/melody/tokens"))
        for account in self.standins.get("/melody/accounts"):
            secrets.add(account["sync"]["p"])
        self.assertGreaterEqual(len(secrets), 3)
        needles = [(s, enc) for s in secrets for enc in (s.encode(), s.encode("utf-16-le"))]
        for home in homes:
            for folder, _, files in os.walk(home):
                for name in files:
                    path = os.path.join(folder, name)
                    # The secret store's own file (no Secret Service in the test session).
                    if name == "secrets.json" or not os.path.isfile(path):
                        continue
                    with open(path, "rb") as f:
                        body = f.read()
                    for s, enc in needles:
                        self.assertNotIn(enc, body, f"{path} holds a credential")

    def test_a_notice_from_the_server_shows_its_dialog_and_ends_the_program(self):
        self.standins.post("/melody/notice", {"status": "Y", "info": "服务维护中，请稍后再试"})
        with AppSession("account-sos", home=self.home("sos")) as app:
            app.invoke("loading_complete")
            dialog = wait_until(lambda: dialog_window(app), 30, what="the notice dialog")
            app.screenshot_display("notice")
            self.assertIn("Orvalin", app.xdotool("getwindowname", dialog))
            report = next(r["body"] for r in self.standins.get("/melody/reports") if r["kind"] == "sos")
            self.assertEqual(report["account_id"], "guest")
            self.assertTrue(report["client_id"])
            app.xdotool("windowfocus", "--sync", dialog)
            app.xdotool("key", "Return")
            self.assertEqual(app.exit_status(timeout=15), 0)


if __name__ == "__main__":
    unittest.main(verbosity=2)
