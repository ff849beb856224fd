#!/usr/bin/env python3
"""Prints CPU time and peak memory of our engine (through the headless console)
and of mpv playing the same 60 s FLAC and MP3 on the same sound server, and the
engine's CPU while idle. Needs PULSE_SERVER (run.sh starts a null sink)."""
import os
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [os.path.join(HERE, "lib"), os.path.join(HERE, "..", "tests", "lib")]
from headless_console import HeadlessConsole  # noqa: E402
from procstat import cpu_seconds, peak_rss_mib  # noqa: E402
from figures import report  # noqa: E402

BINARY = sys.argv[1] if len(sys.argv) > 1 else "build/orvalin"
def make_fixtures(folder):
    wav = os.path.join(folder, "music.wav")
    # A chord with some noise: closer to music than a pure tone for the encoders.
    subprocess.run(["sox", "-n", "-r", "44100", "-c", "2", wav, "synth", "60", "sine", "220", "sine", "330",
                    "sine", "440", "pinknoise", "vol", "0.3"], check=True)
    out = {}
    for ext, codec in (("flac", ["-c:a", "flac"]), ("mp3", ["-c:a", "libmp3lame", "-b:a", "320k"])):
        path = os.path.join(folder, f"music.{ext}")
        subprocess.run(["ffmpeg", "-loglevel", "error", "-y", "-i", wav, *codec, path], check=True)
        out[ext] = path
    return out


def run_ours(path, idle_seconds=0):
    console = HeadlessConsole(BINARY)
    pid = console.proc.pid
    # Start-up (loading the desktop libraries) counts in the total; the
    # playback share is measured from a console that has answered once.
    console.call("status")
    time.sleep(1.0)
    ready_cpu = cpu_seconds(pid)
    start = time.time()
    console.call("play_with_file", {"playWithFile": {"audio_path": path, "audio_id": "bench", "volume": 1.0}})
    console.wait_event("onended", timeout=120)
    wall = time.time() - start
    cpu = cpu_seconds(pid)
    rss = peak_rss_mib(pid)
    idle = None
    if idle_seconds:
        before = cpu_seconds(pid)
        time.sleep(idle_seconds)
        idle = cpu_seconds(pid) - before
    console.close(timeout=30)
    return cpu, cpu - ready_cpu, rss, wall, idle


def run_mpv(path):
    start = time.time()
    proc = subprocess.Popen(["mpv", "--no-video", "--no-config", "--no-terminal", "--ao=alsa", path])
    # mpv has been seen to stall in the ALSA-to-PulseAudio layer on a loaded
    # machine: give up after twice the track's length rather than hang.
    timer = threading.Timer(120, proc.kill)
    timer.start()
    _, _, usage = os.wait4(proc.pid, 0)
    timer.cancel()
    return usage.ru_utime + usage.ru_stime, usage.ru_maxrss / 1024, time.time() - start


def main():
    with tempfile.TemporaryDirectory() as folder:
        files = make_fixtures(folder)
        print(f"{'file':6} {'ours CPU s':>10} {'(playing)':>10} {'mpv CPU s':>10} {'ratio':>6} "
              f"{'ours peak MiB':>14} {'mpv peak MiB':>13}")
        idle = None
        figures = []
        for ext, path in files.items():
            ours_cpu, playing_cpu, ours_rss, ours_wall, idle_cpu = run_ours(path, idle_seconds=10 if ext == "flac" else 0)
            if idle_cpu is not None:
                idle = idle_cpu
            mpv_cpu, mpv_rss, mpv_wall = run_mpv(path)
            print(f"{ext:6} {ours_cpu:10.2f} {playing_cpu:10.2f} {mpv_cpu:10.2f} {ours_cpu / mpv_cpu:6.2f} {ours_rss:14.1f} "
                  f"{mpv_rss:13.1f}   (wall {ours_wall:.1f} s / {mpv_wall:.1f} s)")
            figures.append((f"playback CPU, 60 s {ext.upper()} (vs mpv)", ours_cpu, mpv_cpu))
        print(f"engine CPU over 10 s idle: {idle:.3f} s (goal ~0)")
        print("ratio: whole processes, ours/mpv (goal <= 0.8); (playing): our CPU from the play request to the end")
        for name, ours, peer in figures:
            report(name, ours, peer, "s", "<= 0.8x mpv", ours <= 0.8 * peer)
        report("engine CPU over 10 s idle", idle, None, "s", "~0")


if __name__ == "__main__":
    main()
