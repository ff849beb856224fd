"""End to end: Aliyun Drive in the real app against the stand-in drive. Authorise in the
"browser" (a stand-in browser registered in the test's HOME that follows the redirects and
hands the deep link to a second launch), choose a folder, scan it, play a song streamed
from its download address into the null sink, see the next song pre-cached 20 s in, play
that one from the cache without a second download, and meet a song deleted on the drive.
Download addresses that expire while their song streams, or that the drive refuses."""

import hashlib
import json
import os
import shutil
import stat
import subprocess
import sys
import tempfile
import unittest
import urllib.error
import urllib.parse
import urllib.request

from drive_playback import DATA, DrivePlaybackChecks
from orvalin_e2e import ROOT, SEED_QUEUE, AppSession, app_binary, wait_until

sys.path.insert(0, os.path.join(ROOT, "tools", "standins"))
from standins import Standins  # noqa: E402
from test_page_playback import SILENCE_RMS, SOUND_RMS, play_from_queue_drawer, playing_icon, sink_rms

ALIYUN = "audio.source.remoteSource.aliyunDrive"
CLIENT_ID = "0123456789abcdef0123456789abcdef"
GONE = "当前音频已失效，请检测云盘文件状态或者顶部刷新媒体库"

# A browser for the test's HOME: fetches the address, follows redirects until the program's
# own scheme, and opens that as a desktop browser does, by launching the program with it.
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
for _ in range(10):
    try:
        resp = opener.open(url, timeout=10)
        break
    except urllib.error.HTTPError as e:
        if e.code not in (301, 302, 303, 307, 308):
            break
        url = urllib.parse.urljoin(url, e.headers["Location"])
        if url.startswith("orvalin:"):
            os.execv(sys.argv[2], [sys.argv[2], url])
'''


def make_audio(path, seconds, hz):
    subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                    f"sine=frequency={hz}:sample_rate=44100:duration={seconds}", "-ac", "2", path],
                   check=True, timeout=120)


def install_browser(home):
    """Registers the stand-in browser as the handler of http links in `home`."""
    apps = os.path.join(home, ".local/share/applications")
    os.makedirs(apps, exist_ok=True)
    os.makedirs(os.path.join(home, ".config"), exist_ok=True)
    script = os.path.join(home, "browser.py")
    with open(script, "w") as f:
        f.write(FAKE_BROWSER)
    os.chmod(script, stat.S_IRWXU)
    with open(os.path.join(apps, "e2e-browser.desktop"), "w") as f:
        f.write("[Desktop Entry]\nType=Application\nName=E2E Browser\n"
                f"Exec={script} %u {app_binary()}\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n")
    with open(os.path.join(home, ".config/mimeapps.list"), "w") as f:
        f.write("[Default Applications]\nx-scheme-handler/http=e2e-browser.desktop\n"
                "x-scheme-handler/https=e2e-browser.desktop\n")


SET_CONFIG = """
    const [values, done] = arguments;
    const store = document.querySelector('#app').__vue_app__.config.globalProperties.$pinia._s.get('config');
    Promise.all(Object.entries(values).map(([k, v]) => store.updateConfig(k, v))).then(() => done(true), (e) => done(String(e)));
"""
GO = "document.querySelector('#app').__vue_app__.config.globalProperties.$router.push(arguments[0]);"
QUEUE_SCANNED = """
    const done = arguments[0];
    window.__LIBRARY__.collection('audios').db.allDocs({include_docs: true}).then(async (all) => {
      const songs = all.rows.map((r) => r.doc).filter((d) => d.audioFrom === 'ALIYUN_DRIVE')
        .map(({_id, _rev, ...song}) => song).sort((a, b) => a.fileName.localeCompare(b.fileName));
      window.__PLAYBACK__.playlist.rebuild(songs);
      done(window.__PLAYBACK__.playlist.playlist.map((s) => s.songName));
    });
"""


def dialog_window(app):
    """The X window id of a shown dialog window of the app, or None."""
    for wid in app.xdotool("search", "--onlyvisible", "--name", "").split():
        kind = subprocess.run(["xprop", "-id", wid, "_NET_WM_WINDOW_TYPE"], env=app.env, capture_output=True,
                              text=True, timeout=10).stdout
        if "_NET_WM_WINDOW_TYPE_DIALOG" in kind:
            return wid
    return None


@unittest.skipUnless(os.environ.get("PULSE_SERVER"), "needs the PulseAudio null sink (scripts/lib/services.sh)")
@unittest.skipUnless(os.path.exists(os.path.join(ROOT, "tools/standins/node_modules")), "stand-ins not installed")
class AliyunDrive(DrivePlaybackChecks, unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="orvalin-e2e-aliyun-")
        self.addCleanup(shutil.rmtree, self.work, True)
        music = os.path.join(self.work, "music")
        os.makedirs(music)
        make_audio(os.path.join(music, "first.wav"), 40, 440)
        make_audio(os.path.join(music, "second.flac"), 30, 660)
        self.standins = Standins(modules=["aliyun", "melody"])
        self.addCleanup(self.standins.stop)
        self.standins.post("/aliyun/tree", {
            "drives": {"default": "d-default", "backup": "d-backup", "resource": "d-resource"},
            "baseDir": music,
            "tree": {"d-backup": {"Music/": {
                "A First.wav": {"audio": "first.wav"},
                "B Second.flac": {"audio": "second.flac"},
                "C Doomed.wav": {"audio": "first.wav"},
                "notes.txt": {"text": "not a song"},
            }}},
        })
        self.standins.post("/aliyun/settings", {"autoApprove": True, "clientId": CLIENT_ID,
                                                   "throttleBytesPerSec": 4 * 1024 * 1024})
        files = {f["path"]: f["fileId"] for f in self.standins.get("/aliyun/state")["files"]}
        self.ids = {name: files[f"/Music/{name}"] for name in ("A First.wav", "B Second.flac", "C Doomed.wav")}
        self.home = os.path.join(self.work, "home")
        install_browser(self.home)

    def row(self, name):
        return f'[data-testid="song-row"][data-id="uguest:{hashlib.md5(self.ids[name].encode()).hexdigest()}"]'

    def downloads(self, name):
        return self.standins.get("/aliyun/state")["downloads"].get(self.ids[name], 0)

    def cache_file(self, name):
        return os.path.join(self.home, DATA, "caches/audios", self.ids[name])

    def test_authorise_choose_scan_stream_precache_and_replay(self):
        with AppSession("aliyun", extra_args=["--single-instance"], home=self.home) as app:
            try:
                self.flow(app)
            except BaseException:
                print("\n".join(app.log_lines()[-25:]))
                print([(r["method"], r["path"]) for r in self.standins.requests()][-8:])
                print(os.path.exists(os.path.join(self.home, "browser.log")))
                print(app.execute("return [location.pathname, document.body.innerText.slice(0, 300)]"))
                app.screenshot_display("failed")
                raise

    def flow(self, app):
        app.show_main()
        s = self.standins.url
        self.assertTrue(app.execute_async(SET_CONFIG, [{
            "service.aliyunDrive.baseUrl": f"{s}/aliyun-drive",
            "service.aliyunDrive.oauthUrl": f"{s}/aliyun-drive",
            "service.melody.baseUrl": f"{s}/melody",
            f"{ALIYUN}.clientId": CLIENT_ID,
        }]))

        # Authorise: the row opens the platform's page in the browser; the deep link comes
        # back through a second launch and the drive chooser opens.
        app.execute(GO, ["/settings"])
        app.click('[data-source="aliyun"]')
        wait_until(lambda: app.execute("return !!document.querySelector('[data-view=\"Drive\"]');"), 30,
                   what="the drive chooser after the authorisation")
        with open(os.path.join(self.home, "browser.log")) as f:
            opened = f.read().split()
        self.assertEqual(len(opened), 1)
        self.assertTrue(opened[0].startswith(f"{s}/aliyun-drive/o/oauth/authorize?"), opened)
        self.assertIn(f"client_id={CLIENT_ID}", opened[0])
        self.assertEqual([r["path"] for r in self.standins.requests(path="/melody/aliyun")],
                         ["/melody/aliyun"])
        self.assertTrue(app.is_visible("main"))
        self.assertEqual(app.execute("return [...document.querySelectorAll('.drive .name')].map(e => e.textContent);"),
                         ["备份盘", "资源盘"])
        app.screenshot("drive-chooser")

        # Choose the folder Music of the backup drive and confirm: the scan fills the library.
        app.click('[data-drive="d-backup"] .name')
        music = '.entry[data-type="folder"][data-file-id="%s"]' % self.folder_id("/Music")
        app.click(music + " .el-checkbox")
        app.click('[data-testid="confirm"]')
        wait_until(lambda: app.execute("return location.pathname;") == "/audio", 10, what="the song list")
        for name in self.ids:
            app.find(self.row(name), timeout=60)
        self.assertFalse(app.execute("return !!document.querySelector('[data-testid=\"song-row\"] .song-name')"
                                     " && [...document.querySelectorAll('.song-name')].some(e => e.textContent.includes('notes'));"))
        app.screenshot("scanned")

        # The queue holds the scanned songs in name order, as "play all" would leave it.
        queued = app.execute_async(QUEUE_SCANNED)
        self.assertEqual(queued, ["A First", "B Second", "C Doomed"])

        self.stream_precache_replay(app)

        # A song deleted on the drive: the error dialog says so, nothing plays.
        self.standins.post("/aliyun/remove", {"drive": "d-backup", "path": "/Music/C Doomed.wav"})
        app.click_at(self.row("C Doomed.wav"), 0.5, double=True)
        wait_until(lambda: any(f"播放异常：{GONE}" in line for line in app.log_lines()), 20,
                   what="the drive's answer")
        dialog = wait_until(lambda: dialog_window(app), 10, what="the error dialog")
        app.screenshot_display("deleted-song")
        app.xdotool("windowfocus", "--sync", dialog)
        app.xdotool("key", "Return")
        wait_until(lambda: not dialog_window(app), 10, what="the dialog to close")
        self.assertEqual(self.downloads("C Doomed.wav"), 0)
        self.assertLess(sink_rms(), SILENCE_RMS, "silence after the failed song")

        # Neither the tokens nor a download address's signature is in a log line or a
        # plain file of the app (the secret store's own file aside).
        self.assert_no_credentials(app)

    def folder_id(self, path):
        return next(f["fileId"] for f in self.standins.get("/aliyun/state")["files"]
                    if f["drive"] == "d-backup" and f["path"] == path)

    def assert_no_credentials(self, app):
        secrets = set()
        for r in self.standins.requests(path="/aliyun-drive/download/*"):
            secrets.add(r["query"]["x-oss-signature"])
        for r in self.standins.requests(path="/aliyun-drive/adrive/*"):
            secrets.add(r["headers"]["authorization"].split(" ", 1)[1])
        self.assert_no_plain_credentials(secrets)


REFUSED = "由于网盘限制，您被风控了，请稍后再试"
MESSAGES = "return [...document.querySelectorAll('.el-message')].map(e => e.innerText.trim());"
STATUS = "return document.querySelector('#app').__vue_app__.config.globalProperties.$pinia._s.get('playerStore').status;"


def drive_song(file_id, drive_id, name, ext, size, seconds, update_time):
    """A scanned Aliyun Drive song as the library stores it."""
    return {
        "id": f"uguest:{hashlib.md5(file_id.encode()).hexdigest()}", "uid": "guest", "songName": name,
        "albumImg": "images/default_cover.png", "albumName": "", "artistNames": "", "fileName": name,
        "path": "/Music", "size": size, "audioFrom": "ALIYUN_DRIVE", "fileId": file_id, "driveId": drive_id,
        "fileExt": ext, "tags": ["aliyun"], "duration": seconds, "durationFmt": f"00:{seconds:02d}",
        "createTime": 0, "updateTime": update_time, "hasMetadata": False, "topPick": -1, "playCount": 0,
    }


@unittest.skipUnless(os.environ.get("PULSE_SERVER"), "needs the PulseAudio null sink (scripts/lib/services.sh)")
@unittest.skipUnless(os.path.exists(os.path.join(ROOT, "tools/standins/node_modules")), "stand-ins not installed")
class ExpiringAddresses(unittest.TestCase):
    """Download addresses live only minutes. One that expires while its song streams does not
    cut the song short; one the drive refuses says so, and the song is played again with a
    fresh address."""

    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="orvalin-e2e-aliyun-expiry-")
        self.addCleanup(shutil.rmtree, self.work, True)
        music = os.path.join(self.work, "music")
        os.makedirs(music)
        make_audio(os.path.join(music, "long.wav"), 30, 440)
        make_audio(os.path.join(music, "short.wav"), 12, 660)
        self.standins = Standins(modules=["aliyun", "melody"])
        self.addCleanup(self.standins.stop)
        self.standins.post("/aliyun/tree", {
            "drives": {"default": "d-default", "backup": "d-backup"},
            "baseDir": music,
            "tree": {"d-backup": {"Music/": {"A Long.wav": {"audio": "long.wav"},
                                             "B Short.wav": {"audio": "short.wav"}}}},
        })
        # About 5 s for the long song's 5 MiB: its address expires while it streams.
        self.standins.post("/aliyun/settings", {"throttleBytesPerSec": 1024 * 1024})
        self.auth = self.standins.post("/aliyun/authorise")["auth"]
        files = {f["path"]: f["fileId"] for f in self.standins.get("/aliyun/state")["files"]}
        self.ids = {n: files[f"/Music/{n}.wav"] for n in ("A Long", "B Short")}
        self.sizes = {n: os.path.getsize(os.path.join(music, f)) for n, f in (("A Long", "long.wav"),
                                                                             ("B Short", "short.wav"))}
        self.songs = [drive_song(self.ids["A Long"], "d-backup", "A Long", "wav", self.sizes["A Long"], 30, 2000),
                      drive_song(self.ids["B Short"], "d-backup", "B Short", "wav", self.sizes["B Short"], 12, 1999)]
        self.home = os.path.join(self.work, "home")

    def cache_file(self, name):
        return os.path.join(self.home, DATA, "caches/audios", self.ids[name])

    def downloads(self, name):
        return self.standins.get("/aliyun/state")["downloads"].get(self.ids[name], 0)

    def addresses_asked(self, name):
        return sum(r["body"].get("file_id") == self.ids[name]
                   for r in self.standins.requests(path="/aliyun-drive/adrive/v1.0/openFile/getDownloadUrl"))

    def test_expiry_mid_stream_and_a_refused_address(self):
        with AppSession("aliyun-expiry", home=self.home) as app:
            try:
                self.flow(app)
            except BaseException:
                print("\n".join(app.log_lines()[-25:]))
                print([(r["method"], r["path"]) for r in self.standins.requests()][-8:])
                app.screenshot_display("expiry-failed")
                raise

    def flow(self, app):
        app.show_main()
        s = self.standins.url
        self.assertTrue(app.execute_async(SET_CONFIG, [{
            "service.aliyunDrive.baseUrl": f"{s}/aliyun-drive",
            "service.melody.baseUrl": f"{s}/melody",
            f"{ALIYUN}.auth": self.auth,
            f"{ALIYUN}.driveId": "d-default",
            f"{ALIYUN}.backupDriveId": "d-backup",
        }]))
        self.assertEqual(app.execute_async(SEED_QUEUE, [self.songs]), ["A Long", "B Short"])
        play_from_queue_drawer(app)
        wait_until(lambda: playing_icon(app), 30, what="the long song to stream")

        # The address expires while the body is still arriving: the drive now refuses it...
        self.standins.post("/aliyun/faults", {"drive": "d-backup", "path": "/Music/A Long.wav", "fault": "expire"})
        self.assertFalse(os.path.exists(self.cache_file("A Long")), "the stream was still downloading")
        (got,) = self.standins.requests(path="/aliyun-drive/download/*")
        with self.assertRaises(urllib.error.HTTPError) as refused:
            urllib.request.urlopen(s + got["path"] + "?" + urllib.parse.urlencode(got["query"]), timeout=10)
        self.assertEqual(refused.exception.code, 403)
        # ...but the request under way goes on: the song keeps playing and its cache file is whole.
        wait_until(lambda: os.path.exists(self.cache_file("A Long"))
                   and os.path.getsize(self.cache_file("A Long")) == self.sizes["A Long"], 30,
                   what="the whole body in the cache file")
        self.assertTrue(playing_icon(app))
        self.assertGreater(sink_rms(), SOUND_RMS, "sound after the address expired")
        self.assertEqual(app.execute(STATUS), "PLAYING")
        self.assertEqual(app.execute(MESSAGES), [])
        self.assertEqual((self.downloads("A Long"), self.addresses_asked("A Long")), (1, 1))


        # The next song's address is refused: the transient message says so and nothing plays.
        self.standins.post("/aliyun/faults", {"drive": "d-backup", "path": "/Music/B Short.wav", "fault": "403"})
        app.click('[data-testid="next"]')
        wait_until(lambda: REFUSED in app.execute(MESSAGES), 20, what="the refusal message")
        self.assertEqual(app.text('[data-testid="player-title"]').strip(), "B Short")
        self.assertFalse(playing_icon(app))
        self.assertLess(sink_rms(), SILENCE_RMS, "silence after the refusal")
        self.assertFalse(os.path.exists(self.cache_file("B Short")))
        self.assertEqual((self.downloads("B Short"), self.addresses_asked("B Short")), (1, 1))
        app.screenshot("aliyun-refused")

        # The play button starts it again from the top with a fresh address: streamed, heard.
        app.click('[data-testid="play-pause"]')
        wait_until(lambda: playing_icon(app), 30, what="the refused song with a fresh address")
        self.assertGreater(sink_rms(), SOUND_RMS, "sound from the fresh address")
        self.assertEqual((self.downloads("B Short"), self.addresses_asked("B Short")), (2, 2))
        wait_until(lambda: os.path.exists(self.cache_file("B Short"))
                   and os.path.getsize(self.cache_file("B Short")) == self.sizes["B Short"], 30,
                   what="the retried song's cache file")

        # The song whose address expired plays from the cache file its stream left: no address asked.
        app.click('[data-testid="previous"]')
        wait_until(lambda: app.text('[data-testid="player-title"]').strip() == "A Long" and playing_icon(app),
                   20, what="the long song from its cache")
        self.assertEqual((self.downloads("A Long"), self.addresses_asked("A Long")), (1, 1))
        addresses = {r["query"]["x-oss-signature"] for r in self.standins.requests(path="/aliyun-drive/download/*")}
        self.assertEqual(len(addresses), 3)
        log = "\n".join(app.log_lines())
        for secret in addresses | {self.auth["access_token"], self.auth["refresh_token"]}:
            self.assertNotIn(secret, log, "a log line holds a credential")


if __name__ == "__main__":
    unittest.main(verbosity=2)
