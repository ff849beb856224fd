#!/usr/bin/env python3
"""Drives the real `orvalin --headless` through its JSON lines: answers, the
events a play produces, the sound that reaches the null sink at the requested
volume, and the engine without any sound server."""
import array
import math
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "lib"))
from headless_console import HeadlessConsole  # noqa: E402

BINARY, FIXTURES = sys.argv[1], sys.argv[2]
failures = []


def check(cond, what):
    if not cond:
        failures.append(what)
        print("FAIL:", what, flush=True)


class Console(HeadlessConsole):
    def __init__(self, env=None):
        super().__init__(BINARY, env)

    def named(self, name):
        return self.events_named(name)



def play(console, name, volume=1.0, audio_id="a"):
    return console.call("play_with_file", {"playWithFile": {
        "audio_path": os.path.join(FIXTURES, name), "audio_id": audio_id, "volume": volume}})


def recorded_rms(console, volume):
    """RMS (16-bit scale) of what the sink played while a 1 kHz tone ran at `volume`."""
    rec = subprocess.Popen(["parec", "-d", "ci_null.monitor", "--format=s16le", "--rate=44100", "--channels=2",
                            "--raw", "--latency-msec=50"], stdout=subprocess.PIPE)
    answer = play(console, "tone.wav", volume)
    check(answer["ok"], f"tone at {volume} plays")
    time.sleep(1.5)
    rec.terminate()
    data, _ = rec.communicate()
    console.call("reset")
    samples = array.array("h", data[: len(data) // 2 * 2])
    window = 4410 * 2
    levels = []
    for start in range(0, len(samples) - window, window):
        chunk = samples[start:start + window]
        levels.append(math.sqrt(sum(s * s for s in chunk) / len(chunk)))
    loud = sorted(l for l in levels if l > 100)
    return loud[len(loud) // 2] if loud else 0.0


def test_play_on_device():
    c = Console()
    try:
        status = c.call("status")
        check(status["value"] == {"play_status": "STOP", "msg": "success"}, f"idle status STOP: {status}")
        check(list(status["value"]) == ["play_status", "msg"], f"answer keys in record order: {status}")
        devices = c.call("dev_list")["value"]
        check(devices["cur_device"] == "default" and "default" in devices["device_list"], f"devices: {devices}")
        same = c.call("change_dev", {"dev": "default"})
        check(same["ok"] and same["value"] is None, f"change_dev to the device in use: {same}")
        check(not c.named("ondevicechange"), "the device in use is left alone")
        answer = play(c, "sine.flac", audio_id="s1")
        check(answer["ok"] and answer["value"] == {"play_status": "PLAYING", "msg": "success"}, f"play: {answer}")
        buffer = [e["payload"] for e in c.named("onbuffer")]
        check(len(buffer) == 101 and buffer[0] == 0 and buffer[1] == 0.01 and buffer[-1] == 1,
              f"101 buffer reports before the answer, 0 .. 1: {len(buffer)}")
        head = [e["event"] for e in c.events if e["event"] not in ("ontimeupdate", "onbuffer")][:3]
        check(head == ["onmetadata", "onstart", "onstatuschange"], f"announcement order: {head}")
        check(all(e["window"] == "main" for e in c.events), "events go to window main")
        reports = c.named("ontimeupdate")
        check(reports and list(reports[0]["payload"]) == ["total_duration", "current_duration"],
              f"time report keys in record order: {reports[:1]}")
        check(c.call("status")["value"]["play_status"] == "PLAYING", "status PLAYING while playing")
        check(c.wait_event("onended", 1, 5), "onended at the natural end")
        heard = c.named("onended")[0]["t"] - c.named("onstart")[0]["t"]
        check(2850 <= heard <= 3500, f"onended when the 3 s track has been heard: {heard} ms")
        time.sleep(0.8)
        check(len(c.named("onended")) == 1, "onended exactly once")
        check(c.call("status")["value"] == {"play_status": "STOP", "msg": "success"}, "status STOP after the end")

        # A reset in the middle of a track ends it without "onended".
        play(c, "long.flac")
        check(c.call("play_or_pause")["ok"], "pause")
        check(c.call("status")["value"]["play_status"] == "PAUSE", "status PAUSE")
        c.call("play_or_pause")
        reset = c.call("reset")
        check(reset["ok"] and reset["value"] is None, f"reset answers null: {reset}")
        time.sleep(1.0)
        check(len(c.named("onended")) == 1, "no onended after reset")

        bad = play(c, "random.mp3")
        check(not bad["ok"] and bad["error"] == {"play_status": "ERR", "msg": "解码失败"}, f"random file: {bad}")

        full = recorded_rms(c, 1.0)
        quarter = recorded_rms(c, 0.25)
        print(f"sink RMS at volume 1.0: {full:.0f}, at 0.25: {quarter:.0f}", flush=True)
        # A half-scale sine: 0.5 / sqrt(2) of full scale.
        check(abs(full - 11585) < 0.1 * 11585, f"full-volume level reaches the sink: {full:.0f}")
        check(quarter > 0 and abs(quarter / full - 0.25) < 0.03, f"volume 0.25 is a quarter of the level: {quarter:.0f}")
        check(c.close() == 0, "console exits cleanly when input ends")
    finally:
        if c.proc.poll() is None:
            c.proc.kill()


def test_without_sound_server():
    env = dict(os.environ, PULSE_SERVER="unix:/nonexistent/orvalin-test/native")
    c = Console(env)
    try:
        status = c.call("status", timeout=20)
        check(status["value"] == {"play_status": "ERR", "msg": "未找到可用的音频设备"}, f"no device status: {status}")
        answer = play(c, "sine.flac")
        check(not answer["ok"] and answer["error"] == {"play_status": "ERR", "msg": "未找到可用的音频设备"},
              f"no device play: {answer}")
        devices = c.call("dev_list")
        check(devices["ok"] and devices["value"]["cur_device"] is None, f"no current device: {devices}")
        time.sleep(0.6)
        check(not c.named("ontimeupdate"), "no time reports without a device")
        check(c.close() == 0, "console without device exits")
    finally:
        if c.proc.poll() is None:
            c.proc.kill()


if os.environ.get("PULSE_SERVER"):
    test_play_on_device()
else:
    print("SKIP: no sound server for this run (scripts/test.sh starts one)")
test_without_sound_server()
print("failures:", len(failures))
sys.exit(1 if failures else 0)
