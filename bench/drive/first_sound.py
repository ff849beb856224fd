#!/usr/bin/env python3
"""Time from the double-click on an Aliyun Drive song to its first sound on the null sink,
in the real app against the stand-in drive on loopback, with a 30 MiB FLAC: streamed (the
address request plus the stream start), beside mpv playing the same download address, and
again once the song is in the cache.

    ONLY=drive bench/run.sh [path/to/orvalin]
"""
import hashlib
import os
import shutil
import subprocess
import sys
import tempfile
import time
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path[:0] = [os.path.join(HERE, "..", "lib"), os.path.join(ROOT, "e2e")]
os.environ.setdefault("ORVALIN_BIN", os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build/orvalin"))

from figures import median, report  # noqa: E402
from orvalin_e2e import AppSession, wait_until  # noqa: E402
from sink import Recorder, mpv, noise_flac  # noqa: E402
from test_aliyun import ALIYUN, CLIENT_ID, DATA, GO, SET_CONFIG, Standins, install_browser  # noqa: E402
from test_page_playback import playing_icon  # noqa: E402

RUNS = 3
MIB = 1024 * 1024
NAME = "Noise.flac"
OTHER = "Tone.flac"


def fmt(seconds):
    return "n/a" if seconds is None else f"{seconds:.3f} s"


def main():
    work = tempfile.mkdtemp(prefix="orvalin-bench-drive-")
    standins = None
    recorder = Recorder()
    try:
        music = os.path.join(work, "music")
        os.makedirs(music)
        size = noise_flac(os.path.join(music, "noise.flac"), 30 * MIB)
        subprocess.run(["sox", "-n", "-r", "44100", "-c", "2", os.path.join(music, "tone.flac"), "synth", "5", "sine",
                        "440", "vol", "0.3"], check=True)
        standins = Standins(modules=["aliyun", "melody"])
        standins.post("/aliyun/tree", {
            "drives": {"default": "d-default", "backup": "d-backup", "resource": "d-resource"},
            "baseDir": music, "tree": {"d-backup": {"Music/": {NAME: {"audio": "noise.flac"},
                                                               OTHER: {"audio": "tone.flac"}}}}})
        standins.post("/aliyun/settings", {"autoApprove": True, "clientId": CLIENT_ID})
        files = standins.get("/aliyun/state")["files"]
        file_id = next(f["fileId"] for f in files if f["path"] == f"/Music/{NAME}")
        other_id = next(f["fileId"] for f in files if f["path"] == f"/Music/{OTHER}")
        folder_id = next(f["fileId"] for f in files if f["drive"] == "d-backup" and f["path"] == "/Music")
        home = os.path.join(work, "home")
        install_browser(home)
        cache = os.path.join(home, DATA, "caches/audios", file_id)
        def row(fid):
            return f'[data-testid="song-row"][data-id="uguest:{hashlib.md5(fid.encode()).hexdigest()}"]'

        with AppSession("bench-drive", extra_args=["--single-instance"], home=home) as app:
            app.invoke("loading_complete")
            app.find('[data-testid="play-pause"]', timeout=30)
            s = standins.url
            app.execute_async(SET_CONFIG, [{
                "service.aliyunDrive.baseUrl": f"{s}/aliyun-drive", "service.aliyunDrive.oauthUrl": f"{s}/aliyun-drive",
                "service.melody.baseUrl": f"{s}/melody", f"{ALIYUN}.clientId": CLIENT_ID}])
            app.execute(GO, ["/settings"])
            app.click('[data-source="aliyun"]')
            wait_until(lambda: app.execute("return !!document.querySelector('[data-view=\"Drive\"]');"), 60,
                       what="the drive chooser")
            app.click('[data-drive="d-backup"] .name')
            app.click('.entry[data-type="folder"][data-file-id="%s"] .el-checkbox' % folder_id)
            app.click('[data-testid="confirm"]')
            app.find(row(file_id), timeout=120)
            app.find(row(other_id), timeout=120)

            def stop_playing():
                if playing_icon(app):
                    app.click('[data-testid="play-pause"]')
                wait_until(lambda: not playing_icon(app), 10, what="playback to pause")
                time.sleep(1.0)  # the sink's queue drains

            def double_click():
                # Another song first, so that the bench song is a new choice each time.
                app.click_at(row(other_id), 0.5, double=True)
                wait_until(lambda: playing_icon(app), 20, what="the other song to play")
                stop_playing()
                t0 = time.monotonic()
                app.click_at(row(file_id), 0.5, double=True)
                return recorder.first_sound_after(t0, timeout=30)

            streamed, peer, cached = [], [], []
            for n in range(RUNS):
                if os.path.exists(cache):
                    os.unlink(cache)
                streamed.append(double_click())
                wait_until(lambda: os.path.exists(cache) and os.path.getsize(cache) == size, 60,
                           what="the streamed song's cache file")
                stop_playing()
                # The address the app was given, played by mpv (the stand-in serves it again).
                download = standins.requests(path="/aliyun-drive/download/*")[-1]
                url = f"{s}{download['path']}?{urllib.parse.urlencode(download['query'])}"
                peer.append(mpv(url, recorder))
                time.sleep(1.0)
                cached.append(double_click())
                stop_playing()
                print(f"run {n + 1}: streamed {fmt(streamed[-1])}, mpv {fmt(peer[-1])}, "
                      f"from the cache {fmt(cached[-1])}", flush=True)
    finally:
        recorder.stop()
        if standins:
            standins.stop()
        shutil.rmtree(work, ignore_errors=True)

    ours, theirs, from_cache = median(streamed), median(peer), median(cached)
    print(f"drive song, FLAC of {size / MIB:.1f} MiB, median of {RUNS}: double-click to first sound "
          f"{fmt(ours)} streamed (mpv on the same address {fmt(theirs)}), {fmt(from_cache)} from the cache")
    report("drive double-click to first sound, streamed (vs mpv)", ours, theirs, "s", "<= mpv + 0.2 s",
           None if ours is None or theirs is None else ours <= theirs + 0.2)
    report("drive double-click to first sound, cached", from_cache, None, "s", "< 0.3 s",
           None if from_cache is None else from_cache < 0.3)


if __name__ == "__main__":
    main()
