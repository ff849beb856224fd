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
from drive_playback import DATA, DrivePlaybackChecks  # noqa: E402
from test_aliyun import GO, SET_CONFIG, install_browser, make_audio  # noqa: E402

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
class BaiduNetdisk(DrivePlaybackChecks, unittest.TestCase):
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
        app.show_main()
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

        self.stream_precache_replay(app)
        agents = {r["headers"].get("user-agent") for r in self.standins.requests(path="/baidu-drive/file/*")}
        self.assertEqual(agents, {"pan.baidu.com"})

        self.assert_no_credentials(app)

    def assert_no_credentials(self, app):
        """Neither an access token nor a download link is in a log line or a plain file."""
        secrets = set()
        for r in self.standins.requests(path="/baidu-drive/*"):
            if "access_token" in r["query"]:
                secrets.add(r["query"]["access_token"])
            if r["path"].startswith("/baidu-drive/file/"):
                secrets.add(r["path"].rsplit("/", 1)[-1])
        log = "\n".join(app.log_lines())
        for s in secrets:
            self.assertNotIn(s, log, "a log line holds a credential")
        self.assert_no_plain_credentials(secrets)


if __name__ == "__main__":
    unittest.main(verbosity=2)
