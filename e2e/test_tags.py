"""End-to-end: a folder of tagged files scanned by the real app with every outside service
unreachable shows the titles, artists, albums, lengths and covers the files carry, and
the lyrics inside a file show in the lyric view."""

import hashlib
import os
import shutil
import sys
import subprocess
import tempfile
import unittest

from orvalin_e2e import SEED_QUEUE, AppSession, local_song, wait_until
from test_library import open_sidebar, show_main
from test_page_playback import play_from_queue_drawer

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools", "standins"))
from standins import Standins  # noqa: E402

Q = ["ffmpeg", "-loglevel", "error", "-y"]


def make_tagged_folder(root):
    """Three tagged songs (two with covers, one with lyrics) and one without tags."""
    os.makedirs(root)
    tone = os.path.join(root, "..", "tone.wav")
    subprocess.run(["sox", "-n", "-r", "44100", "-c", "2", tone, "synth", "3", "sine", "440", "vol", "0.3"],
                   check=True)
    red = os.path.join(root, "..", "red.jpg")
    blue = os.path.join(root, "..", "blue.png")
    subprocess.run(["convert", "-size", "64x64", "xc:red", red], check=True)
    subprocess.run(["convert", "-size", "64x64", "xc:blue", blue], check=True)

    def tagged(name, picture, codec, tags):
        cmd = Q + ["-i", tone]
        if picture:
            cmd += ["-i", picture, "-map", "0", "-map", "1", "-c:v", "copy", "-disposition:v", "attached_pic"]
        cmd += ["-c:a", codec]
        for key, value in tags.items():
            cmd += ["-metadata", f"{key}={value}"]
        subprocess.run(cmd + [os.path.join(root, name)], check=True)

    tagged("track01.mp3", red, "libmp3lame", {"title": "晴天", "artist": "周杰伦", "album": "叶惠美"})
    tagged("track02.flac", blue, "flac", {"title": "Blue in Green", "artist": "Miles Davis",
                                           "album": "Kind of Blue",
                                           "LYRICS": "[00:00.10]so blue\n[00:01.50]in green"})
    tagged("track03.m4a", None, "aac", {"title": "夜曲", "artist": "周杰伦", "album": "十一月的萧邦"})
    shutil.copy(tone, os.path.join(root, "untagged.wav"))


def rows(app, scope):
    return app.execute(
        "return [...document.querySelectorAll(arguments[0] + ' [data-testid=\"song-row\"]')].map((r) => {"
        "  const cells = [...r.querySelectorAll('.song-col')].map((c) => c.textContent.trim());"
        "  const frame = r.querySelector('.song-cover'), img = frame.querySelector('img');"
        "  const cover = img ? img.getAttribute('src') : frame.classList.contains('default-cover') ? 'default' : null;"
        "  return {name: r.querySelector('.song-name').textContent.trim(), album: cells[1], artists: cells[2],"
        "          duration: cells[3], cover,"
        "          coverLoaded: !!img && img.complete && img.naturalWidth > 0};"
        "});", [scope])


class TaggedFolder(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="orvalin-e2e-tags-")
        self.addCleanup(shutil.rmtree, self.work, True)
        self.music = os.path.join(self.work, "music")
        make_tagged_folder(self.music)

    def test_tags_covers_and_embedded_lyrics_with_every_service_unreachable(self):
        with AppSession("tags") as app:
            show_main(app)
            app.execute("window.__SCAN__.useLookups('unreachable'); window.__SCAN__.scan(arguments[0]);",
                        [self.music])
            wait_until(lambda: (app.execute("return window.__SCAN__.run();") or {}).get("state") == "done",
                       60, 0.2, "the scan to end")

            scope = open_sidebar(app, "audio", "Audio", "曲库")
            wait_until(lambda: len(rows(app, scope)) == 4, 10, what="the four songs")
            wait_until(lambda: sum(r["coverLoaded"] and r["cover"].startswith("asset:")
                                   for r in rows(app, scope)) == 2, 15, 0.2, "the two embedded covers")
            app.screenshot("tags-1-audio")
            by_name = {r["name"]: r for r in rows(app, scope)}
            self.assertEqual(set(by_name), {"晴天", "Blue in Green", "夜曲", "untagged"})
            self.assertEqual((by_name["晴天"]["album"], by_name["晴天"]["artists"]), ("叶惠美", "周杰伦"))
            self.assertEqual(by_name["Blue in Green"]["album"], "Kind of Blue")
            self.assertEqual(by_name["夜曲"]["artists"], "周杰伦")
            for name in ("晴天", "Blue in Green", "夜曲", "untagged"):
                self.assertEqual(by_name[name]["duration"], "00:03", name)
            self.assertEqual((by_name["untagged"]["album"], by_name["untagged"]["artists"]), ("未知", "未知"))
            self.assertNotEqual(by_name["晴天"]["cover"], by_name["Blue in Green"]["cover"])
            self.assertEqual(by_name["夜曲"]["cover"], "default")
            covers = os.listdir(os.path.join(app.home, ".local", "share", "app.orvalin", "caches", "covers"))
            self.assertEqual(len(covers), 2, covers)

            # Lyrics inside the FLAC file: the song plays and the lyric view shows its lines.
            row = [i for i, r in enumerate(rows(app, scope)) if r["name"] == "Blue in Green"][0]
            app.click_at(f'{scope} [data-testid="song-row"]:nth-child({row + 1})', 0.5, double=True)
            wait_until(lambda: app.text('[data-testid="player-title"]') == "Blue in Green", 15,
                       what="the FLAC song to play")
            app.click('[data-testid="lyric-toggle"]')
            wait_until(lambda: app.execute(
                "return [...document.querySelectorAll('[data-testid=\"lyric-line\"]')]"
                ".map((e) => e.textContent.trim());") == ["so blue", "in green"], 15, 0.2, "the embedded lyrics")
            app.screenshot("tags-2-lyrics")


class EditorWithStandins(unittest.TestCase):
    """The editor searches QQ Music (the stand-in) and applies a candidate, which is
    reported to the product's server with its pictures and stored on the song."""

    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="orvalin-e2e-editor-")
        self.addCleanup(shutil.rmtree, self.work, True)
        self.music = os.path.join(self.work, "music")
        os.makedirs(self.music)
        subprocess.run(["sox", "-n", "-r", "8000", "-c", "1", os.path.join(self.music, "a song.wav"),
                        "synth", "1", "sine", "440"], check=True)
        self.standins = Standins()
        self.addCleanup(self.standins.stop)
        self.standins.post("/qqmusic/songs", {"songs": [{
            "mid": "0039MnYb0qxYhV", "name": "晴天", "interval": 269, "index_album": 3, "time_public": "2003-07-31",
            "album": {"mid": "000MkMni19ClKG", "name": "叶惠美"}, "singer": [{"mid": "0025NhlN2yWrP4", "name": "周杰伦"}],
        }]})
        os.environ["ORVALIN_STANDINS"] = self.standins.url
        self.addCleanup(os.environ.pop, "ORVALIN_STANDINS", None)

    def test_search_and_apply(self):
        with AppSession("editor") as app:
            show_main(app)
            app.execute("window.__SCAN__.scan(arguments[0]);", [self.music])
            wait_until(lambda: (app.execute("return window.__SCAN__.run();") or {}).get("state") == "done",
                       60, 0.2, "the scan to end")
            song_id = "local:" + hashlib.md5(os.path.join(self.music, "a song.wav").encode()).hexdigest()
            app.execute("location.assign(arguments[0]);", ["/editor?audioId=" + song_id])
            wait_until(lambda: (app.text('[data-testid="editor-song-name"]') or "").endswith("a song"), 20, 0.2,
                       "the editor")
            app.send_keys('input[data-testid="editor-keyword"], [data-testid="editor-keyword"] input', "晴天\ue007")
            wait_until(lambda: app.execute("return document.querySelectorAll('[data-testid=\"candidate\"]').length;")
                       == 1, 20, 0.2, "the candidate")
            self.assertEqual(app.execute("return [...document.querySelectorAll('[data-testid=\"candidate\"] .cell')]"
                                         ".map((e) => e.textContent.trim());"), ["晴天", "叶惠美", "周杰伦"])
            wait_until(lambda: app.execute(
                "const i = document.querySelector('[data-testid=\"candidate\"] img');"
                "return i.src.startsWith('data:image/jpeg') && i.complete && i.naturalWidth > 0;"), 15, 0.2,
                "the candidate's picture through the host")
            app.screenshot("editor-1-candidates")
            app.click_at('[data-testid="candidate"]', 0.5, double=True)
            wait_until(lambda: app.text('[data-testid="editor-song-name"]') == "音频名: 晴天", 20, 0.2,
                       "the applied metadata")
            app.screenshot("editor-2-applied")
            reports = [r["path"] for r in self.standins.requests(path="/melody/metadata/*")]
            self.assertEqual(reports, ["/melody/metadata/prat", "/melody/metadata/pram", "/melody/metadata/prao"])
            uploads = self.standins.get("/metadata/uploads")
            self.assertEqual(len(uploads), 2)
            self.assertTrue(all(u["size"] > 100 for u in uploads))


def syncsafe(n):
    """ID3v2.4 sizes: four bytes of seven bits each."""
    return bytes([(n >> 21) & 0x7F, (n >> 14) & 0x7F, (n >> 7) & 0x7F, n & 0x7F])


def id3v24_frame(frame_id, body):
    return frame_id.encode() + syncsafe(len(body)) + b"\0\0" + body


def with_uslt(mp3, out, title, lyrics):
    """`mp3` (without tags) behind an ID3v2.4 tag holding a title and a USLT frame: UTF-8,
    language "chi", an empty description."""
    frames = (id3v24_frame("TIT2", b"\x03" + title.encode())
              + id3v24_frame("USLT", b"\x03chi\0" + lyrics.encode()))
    header = b"ID3\x04\x00\x00" + syncsafe(len(frames))
    with open(mp3, "rb") as f, open(out, "wb") as o:
        o.write(header + frames + f.read())


LYRIC = ('return [...document.querySelectorAll(\'[data-testid="lyric-line"]\')]'
         '.map((e) => e.textContent.trim());')
QQ_LYRIC = "[ti:晴天]\n[00:00.50]故事的小黄花\n[00:02.00]从出生那年就飘着\n"
USLT_LYRIC = "[00:00.50]刮风这天\n[00:01.80]我试过握着你手"


class LyricSources(unittest.TestCase):
    """The lyric view of a playing song: lyrics from QQ Music for a song that has its QQ
    Music id and nothing in its file, and the USLT frame of an MP3 before QQ Music's."""

    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="orvalin-e2e-lyrics-")
        self.addCleanup(shutil.rmtree, self.work, True)
        self.music = os.path.join(self.work, "music")
        os.makedirs(self.music)
        tone = os.path.join(self.work, "tone.wav")
        subprocess.run(["sox", "-n", "-r", "44100", "-c", "2", tone, "synth", "30", "sine", "440", "vol", "0.3"],
                       check=True)
        shutil.copy(tone, os.path.join(self.music, "online.wav"))
        bare = os.path.join(self.work, "bare.mp3")
        subprocess.run(Q + ["-i", tone, "-c:a", "libmp3lame", "-write_id3v2", "0", "-write_xing", "0", bare],
                       check=True)
        with_uslt(bare, os.path.join(self.music, "embedded.mp3"), "刮风这天", USLT_LYRIC)
        self.standins = Standins(modules=["qqmusic"])
        self.addCleanup(self.standins.stop)
        song = {"interval": 30, "index_album": 1, "time_public": "2003-07-31",
                "album": {"mid": "000MkMni19ClKG", "name": "叶惠美"}, "singer": [{"mid": "0025NhlN2yWrP4", "name": "周杰伦"}]}
        self.standins.post("/qqmusic/songs", {"songs": [
            {**song, "mid": "0039MnYb0qxYhV", "name": "晴天", "lyric": QQ_LYRIC},
            # Known to QQ Music as well: the lyrics inside the file still come first.
            {**song, "mid": "003OUlho2HcRHC", "name": "刮风这天", "lyric": "[00:00.10]QQ Music's copy"},
        ]})
        os.environ["ORVALIN_STANDINS"] = self.standins.url
        self.addCleanup(os.environ.pop, "ORVALIN_STANDINS", None)
        online = local_song("local:e2e-online", "晴天", self.music, "online", "wav", 30, 2000)
        embedded = local_song("local:e2e-embedded", "刮风这天", self.music, "embedded", "mp3", 30, 1999)
        online.update(hasMetadata=True, extId="0039MnYb0qxYhV")
        embedded.update(hasMetadata=True, extId="003OUlho2HcRHC")
        self.songs = [online, embedded]

    def lyric_requests(self):
        return [r["query"]["songmid"] for r in self.standins.requests(path="/qqmusic/lyric/*")]

    def test_lyrics_from_qq_music_and_from_a_uslt_frame(self):
        with AppSession("lyrics") as app:
            show_main(app)
            self.assertEqual(app.execute_async(SEED_QUEUE, [self.songs]), ["晴天", "刮风这天"])
            play_from_queue_drawer(app)
            wait_until(lambda: app.text('[data-testid="player-title"]').strip() == "晴天", 15, what="the first song")

            # Nothing beside the file or in it: QQ Music's lyrics by the song's id, kept in the cache.
            app.click('[data-testid="lyric-toggle"]')
            wait_until(lambda: app.execute(LYRIC) == ["故事的小黄花", "从出生那年就飘着"], 15, 0.2,
                       "QQ Music's lyrics")
            app.screenshot("lyrics-qqmusic")
            self.assertEqual(self.lyric_requests(), ["0039MnYb0qxYhV"])
            cached = os.path.join(app.home, ".local/share/app.orvalin/caches/lyrics", "local:e2e-online")
            wait_until(lambda: os.path.exists(cached), 10, what="the lyrics cache file")
            with open(cached, encoding="utf-8") as f:
                self.assertEqual(f.read(), QQ_LYRIC)
            app.click('[data-testid="lyric-toggle"]')

            # The MP3's USLT frame, though QQ Music knows the song too.
            app.click('[data-testid="next"]')
            wait_until(lambda: app.text('[data-testid="player-title"]').strip() == "刮风这天", 15,
                       what="the second song")
            app.click('[data-testid="lyric-toggle"]')
            wait_until(lambda: app.execute(LYRIC) == ["刮风这天", "我试过握着你手"], 15, 0.2, "the embedded lyrics")
            app.screenshot("lyrics-uslt")
            self.assertEqual(self.lyric_requests(), ["0039MnYb0qxYhV"])


if __name__ == "__main__":
    unittest.main()
