#!/usr/bin/env python3
"""Prints the time to first sound of a 30 MiB FLAC streamed from loopback (to
"onstart" and to the first samples on the null sink) and the engine's peak
memory while it streams a 120 MiB FLAC, beside mpv's time to first audio on the
same file. Needs PULSE_SERVER (run.sh starts a null sink)."""
import os
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [os.path.join(HERE, "..", "lib"), os.path.join(HERE, "..", "..", "tests", "lib")]
from headless_console import HeadlessConsole  # noqa: E402
from procstat import peak_rss_mib, rss_mib  # noqa: E402
from figures import median, report  # noqa: E402
from sink import Recorder, mpv, noise_flac  # noqa: E402

BINARY, FIXTURE, WORK = sys.argv[1], sys.argv[2], sys.argv[3]
MIB = 1024 * 1024
RUNS = 5


def serve(path):
    proc = subprocess.Popen([sys.executable, FIXTURE, "--file", path], stdout=subprocess.PIPE, text=True)
    return proc, "http://127.0.0.1:%s/song.flac" % proc.stdout.readline().strip()


def ours(url, size, recorder, watch_seconds=0.0):
    console = HeadlessConsole(BINARY)
    console.call("status")
    time.sleep(1.0)  # start-up is not part of the stream's figure
    idle = rss_mib(console.proc.pid)
    request = {"playWithStream": {
        "url": url, "cache_path": os.path.join(WORK, "cache", "song%d.flac" % size), "play_platform": "ALIYUN_DRIVE",
        "size": size, "audio_id": "bench", "volume": 1.0}}
    t0 = time.monotonic()
    threading.Thread(target=console.call, args=("play_with_stream", request, 30), daemon=True).start()
    console.wait_event("onstart", timeout=20)
    to_start = time.monotonic() - t0
    to_sound = recorder.first_sound_after(t0)
    time.sleep(watch_seconds)
    peak = peak_rss_mib(console.proc.pid)
    console.close(timeout=30)
    return to_start, to_sound, peak, idle


def fmt(seconds):
    return "n/a" if seconds is None else "%.3f s" % seconds


def main():
    small, large = os.path.join(WORK, "30mib.flac"), os.path.join(WORK, "120mib.flac")
    small_size, large_size = noise_flac(small, 30 * MIB), noise_flac(large, 120 * MIB)
    recorder = Recorder()
    try:
        server, url = serve(small)
        try:
            # Interleaved, so that a change in the machine's load meets both alike.
            runs, mpv_runs = [], []
            for _ in range(RUNS):
                runs.append(ours(url, small_size, recorder))
                time.sleep(0.5)
                mpv_runs.append(mpv(url, recorder))
                time.sleep(0.5)
        finally:
            server.terminate()
        server, url = serve(large)
        try:
            # Long enough for the whole body to arrive over loopback.
            _, _, peak, idle = ours(url, large_size, recorder, watch_seconds=8.0)
        finally:
            server.terminate()
    finally:
        recorder.stop()
    print(f"30 MiB FLAC ({small_size} bytes) over loopback, {RUNS} runs each:")
    for n, (to_start, to_sound, _, _) in enumerate(runs):
        print(f"  orvalin run {n + 1}: onstart after {fmt(to_start)}, first sound after {fmt(to_sound)}")
    for n, to_sound in enumerate(mpv_runs):
        print(f"  mpv --ao=alsa run {n + 1}: first sound after {fmt(to_sound)}")
    print(f"120 MiB FLAC ({large_size} bytes): orvalin peak memory {peak:.1f} MiB while streaming, "
          f"{idle:.1f} MiB idle before it: {peak - idle:+.1f} MiB (goal: at most +40 MiB)")
    ours_sound, mpv_sound = median([r[1] for r in runs]), median(mpv_runs)
    report("first sound, 30 MiB FLAC stream (vs mpv)", ours_sound, mpv_sound, "s", "<= mpv",
           None if ours_sound is None or mpv_sound is None else ours_sound <= mpv_sound)
    report("memory while streaming 120 MiB, above idle", peak - idle, None, "MiB", "<= 40 MiB", peak - idle <= 40)


main()
