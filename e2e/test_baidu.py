"""End to end: Baidu Netdisk in the real app against the stand-in netdisk. Authorise in the
"browser" (the stand-in browser of test_aliyun, which hands the deep link to a second
launch), choose a folder, scan it, play a song streamed from its download link (which the
stand-in serves only to the netdisk's User-Agent with a live token) into the null sink,
see the next song pre-cached 20 s in, play that one from the cache, and replay the first
from the cache its stream left. No token reaches a log line or a plain file."""

import hashlib
import os
import shutil
import sys
import tempfile
import unittest

from orvalin_e2e import ROOT, AppSession, wait_until

sys.path.insert(0, os.path.join(ROOT, "tools", "standins"))
from standins import Standins  # noqa: E402
from test_aliyun import DATA, GO, SET_CONFIG, install_browser, make_audio  # noqa: E402
from test_page_playback import SOUND_RMS, playing_icon, seconds_shown, sink_rms  # noqa: E402

BAIDU = "audio.source.remoteSource.baiduDrive"
CLIENT_ID = "abcDEF0123456789abcDEF0123456789"
QUEUE_SCANNED = """
    const done = arguments[0];
    window.__LIBRARY__.collection('audios').db.allDocs({include_docs: true}).then(async (all) => {
      const songs = all.rows.map((r) => r.doc).filter((d) => d.audioFrom === 'BAIDU_DRIVE')
        .map(({_id, _rev, ...song}) => song).sort((a, b) => a.fileName.localeCompare(b.fileName));
      window.__PLAYBACK__.playlist.rebuild(songs);
      done(window.__PLAYBACK__.playlist.playlist.map((s) => s.songName));
    });
"""


@unittest.skipUnless(os.environ.get("PULSE_SERVER"), "needs the PulseAudio null sink (scripts/lib/services.sh)")
@unittest.skipUnless(os.path.exists(os.path.join(ROOT, "tools/standins/node_modules")), "stand-ins not installed")
class BaiduNetdisk(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="orvalin-e2e-baidu-")
        self.addCleanup(shutil.rmtree, self.work, True)
        music = os.path.join(self.work, "music")
        os.makedirs(music)
        make_audio(os.path.join(music, "first.wav"), 40, 440)
        make_audio(os.path.join(music, "second.flac"), 30, 660)
        self.standins = Standins(modules=["baidu", "melody"])
        self.addCleanup(self.standins.stop)
        files = self.standins.post("/baidu/tree", {
            "baseDir": music,
            "tree": {"Music/": {
                "A First.wav": {"audio": "first.wav"},
                "B Second.flac": {"audio": "second.flac"},
                "notes.txt": {"text": "not a song"},
            }},
        })["files"]
        self.standins.post("/baidu/settings", {"autoApprove": True, "clientId": CLIENT_ID,
                                                  "throttleBytesPerSec": 4 * 1024 * 1024})
        self.ids = {f["path"].rsplit("/", 1)[-1]: f["fsId"] for f in files}
        self.home = os.path.join(self.work, "home")
        install_browser(self.home)

    def row(self, name):
        digest = hashlib.md5(str(self.ids[name]).encode()).hexdigest()
        return f'[data-testid="song-row"][data-id="uguest:{digest}"]'

    def downloads(self, name):
        return self.standins.get("/baidu/state")["downloads"].get(f"/Music/{name}", 0)

    def cache_file(self, name):
        return os.path.join(self.home, DATA, "caches/audios", str(self.ids[name]))

    def test_authorise_choose_scan_stream_precache_and_replay(self):
        with AppSession("baidu", extra_args=["--single-instance"], home=self.home) as app:
            try:
                self.flow(app)
            except BaseException:
                print("\n".join(app.log_lines()[-25:]))
                print([(r["method"], r["path"]) for r in self.standins.requests()][-8:])
                print(app.execute("return [location.pathname, document.body.innerText.slice(0, 300)]"))
                app.screenshot_display("failed")
                raise

    def flow(self, app):
        app.invoke("loading_complete")
        wait_until(lambda: app.is_visible("main"), 10, what="main to show")
        app.find('[data-testid="play-pause"]', timeout=15)
        s = self.standins.url
        self.assertTrue(app.execute_async(SET_CONFIG, [{
            "service.baiduDrive.baseUrl": f"{s}/baidu-drive",
            "service.baiduDrive.oauthUrl": f"{s}/baidu-drive",
            "service.melody.baseUrl": f"{s}/melody",
            "service.melody.baiduRedirectUrl": f"{s}/melody/baidu",
            f"{BAIDU}.clientId": CLIENT_ID,
        }]))

        # Authorise: the row opens Baidu's page in the browser; the deep link comes back
        # through a second launch and the folder chooser opens.
        app.execute(GO, ["/settings"])
        app.click('[data-source="baidu"]')
        wait_until(lambda: app.execute("return location.pathname;") == "/baiduDriveFolder", 30,
                   what="the folder chooser after the authorisation")
        with open(os.path.join(self.home, "browser.log")) as f:
            opened = f.read().split()
        self.assertEqual(len(opened), 1)
        self.assertTrue(opened[0].startswith(f"{s}/baidu-drive/oauth/2.0/authorize?"), opened)
        self.assertEqual([r["path"] for r in self.standins.requests(path="/melody/baidu")], ["/melody/baidu"])
        self.assertTrue(app.is_visible("main"))

        # Tick the folder Music and confirm: the scan fills the library.
        app.click('.entry[data-path="/Music"] .el-checkbox')
        app.screenshot("baidu-chooser")
        app.click('[data-testid="confirm"]')
        wait_until(lambda: app.execute("return location.pathname;") == "/audio", 10, what="the song list")
        for name in ("A First.wav", "B Second.flac"):
            app.find(self.row(name), timeout=60)
        self.assertEqual(app.execute_async(QUEUE_SCANNED), ["A First", "B Second"])

        # Play the first song: streamed from its download link, sound on the sink.
        app.click_at(self.row("A First.wav"), 0.5, double=True)
        wait_until(lambda: playing_icon(app), 30, what="the netdisk song to play")
        self.assertGreater(sink_rms(), SOUND_RMS, "sound from the stream")
        self.assertEqual(self.downloads("A First.wav"), 1)
        agents = {r["headers"].get("user-agent") for r in self.standins.requests(path="/baidu-drive/file/*")}
        self.assertEqual(agents, {"pan.baidu.com"})

        # 20 s in, the next song is pre-cached into its cache file, whole.
        wait_until(lambda: seconds_shown(app) >= 20, 40, what="20 s of playback")
        second = os.path.getsize(os.path.join(self.work, "music/second.flac"))
        wait_until(lambda: os.path.exists(self.cache_file("B Second.flac"))
                   and os.path.getsize(self.cache_file("B Second.flac")) == second, 30, what="the pre-cached file")
        self.assertEqual(self.downloads("B Second.flac"), 1)
        wait_until(lambda: os.path.exists(self.cache_file("A First.wav")), 20, what="the streamed cache file")

        # Next plays from the cache: sound, and no second download.
        app.click('[data-testid="next"]')
        wait_until(lambda: app.text('[data-testid="player-title"]').strip() == "B Second", 10, what="the next song")
        wait_until(lambda: playing_icon(app) and seconds_shown(app) >= 1, 20, what="the cached song to play")
        self.assertGreater(sink_rms(), SOUND_RMS, "sound from the cache file")
        self.assertEqual(self.downloads("B Second.flac"), 1)

        # Back to the first song: the cache file its stream left plays, no second download.
        app.click_at(self.row("A First.wav"), 0.5, double=True)
        wait_until(lambda: app.text('[data-testid="player-title"]').strip() == "A First"
                   and playing_icon(app), 20, what="the first song again")
        self.assertEqual(self.downloads("A First.wav"), 1)

        self.assert_no_credentials(app)

    def assert_no_credentials(self, app):
        """Neither an access token nor a download link is in a log line or a plain file."""
        secrets = set()
        for r in self.standins.requests(path="/baidu-drive/*"):
            if "access_token" in r["query"]:
                secrets.add(r["query"]["access_token"])
            if r["path"].startswith("/baidu-drive/file/"):
                secrets.add(r["path"].rsplit("/", 1)[-1])
        self.assertTrue(secrets)
        log = "\n".join(app.log_lines())
        for s in secrets:
            self.assertNotIn(s, log, "a log line holds a credential")
        data = os.path.join(self.home, DATA)
        for folder, _, names in os.walk(data):
            if {"caches", "webview"} & set(os.path.relpath(folder, data).split(os.sep)):
                continue
            for name in names:
                if name == "secrets.json":
                    continue
                path = os.path.join(folder, name)
                with open(path, "rb") as f:
                    body = f.read()
                for s in secrets:
                    self.assertNotIn(s.encode(), body, f"{path} holds a credential")


if __name__ == "__main__":
    unittest.main(verbosity=2)
