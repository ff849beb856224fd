#!/usr/bin/env python3
"""Streams that stall, trickle, overflow or fail while the reader waits, through the
real `orvalin --headless` against the loopback HTTP fixture. Whatever the network does,
commands are answered, "ERR" is the last word of a failed stream, a body never grows
past its announced size, and the console exits without waiting on a download. Waits are
for answers and events, with bounds far above what a working engine needs and far below
how long the servers here stall."""
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import stream_lib  # noqa: E402
from stream_lib import BROKEN_OFF, MIB, Console, Server, check, failures, fresh, wait_until  # noqa: E402

stream_lib.setup(*sys.argv[1:4])
WORK = stream_lib.WORK

STALL_SECONDS = 60  # nothing here may wait for the low-speed limit
ANSWER_BOUND = 5  # a command answered later than this is held up by the stalled stream


def fast_wav():
    """10 s of 96 kHz stereo 32-bit WAV: 768 KB a second, so a reader catches up with
    a download slower than that within seconds."""
    path = os.path.join(WORK, "fast.wav")
    if not os.path.exists(path):
        subprocess.run(["sox", "-n", "-r", "96000", "-c", "2", "-b", "32", "-e", "signed-integer", path, "synth",
                        "10", "sine", "440", "vol", "0.3"], check=True)
    return path


def answered_quickly(c, cmd, args=None):
    started = time.monotonic()
    try:
        answer = c.call(cmd, args, timeout=ANSWER_BOUND)
    except Exception:  # queue.Empty: no answer in time
        return False
    return answer.get("ok") is not None and time.monotonic() - started < ANSWER_BOUND


def test_commands_answered_while_a_stream_stalls(c, wav):
    cache = fresh("stalled")
    since = c.mark()
    # Enough to start (1 MiB), then nothing more for a minute, connection kept.
    with Server("--file", wav, "--stall-after", 2 * MIB) as server:
        c.stream(server.url, os.path.getsize(wav), "stalled", os.path.join(cache, "s.wav"))
        check(wait_until(lambda: c.named("onstart", since), 10), "the stalled stream starts")
        # Far into the part that has not arrived: the demuxer's read waits for the network.
        check(answered_quickly(c, "seek", {"val": 9000}), "the seek is answered")
        check(answered_quickly(c, "status"), "status is answered after a seek into missing data")
        check(wait_until(lambda: c.named("onstatuschange", since)[-1:] == [{"play_status": "PENDING", "msg": ""}], 10),
              "the output thread waits for the data")
        check(answered_quickly(c, "status"), "status is answered while the output waits")
        devices = c.call("dev_list", timeout=ANSWER_BOUND)["value"]
        other = next((d for d in devices["device_list"] if d != devices["cur_device"] and d in ("pulse", "default")),
                     None)
        check(other is not None, f"a second device to switch to: {devices}")
        if other:
            check(answered_quickly(c, "change_dev", {"dev": other}), "the device change is answered")
            check(answered_quickly(c, "status"), "status is answered after the device change")
            check(c.call("dev_list")["value"]["cur_device"] == other, "the new device is current")
        check(answered_quickly(c, "reset"), "reset is answered")
    check(not os.listdir(cache), "no cache file from a stalled stream")


def test_err_is_the_last_status(c, wav):
    cache = fresh("err-last")
    since = c.mark()
    # Slower than the reader: it catches up with the download and waits; then the
    # connection breaks while it waits.
    with Server("--file", wav, "--rate", 400_000, "--break-after", 3 * MIB) as server:
        c.stream(server.url, os.path.getsize(wav), "err-last", os.path.join(cache, "e.wav"))
        check(wait_until(lambda: c.named("onstart", since), 10), "the stream starts")
        check(wait_until(lambda: c.errors(since), 20), "the failure is reported")
        check(wait_until(lambda: c.named("onended", since), 20), "the track ends")
        statuses = c.named("onstatuschange", since)
        check(statuses and statuses[-1] == {"play_status": "ERR", "msg": BROKEN_OFF},
              f"ERR is the last status: {statuses[-4:]}")
        c.call("reset")
    check(not os.listdir(cache), "no cache file from a broken stream")


def test_body_past_its_size(c):
    cache = fresh("oversized")
    since = c.mark()
    # The page announces 2 MiB; the server sends 400 MiB as fast as it can.
    with Server("--size", 400 * MIB) as server:
        c.stream(server.url, 2 * MIB, "oversized", os.path.join(cache, "o.flac"))
        check(wait_until(lambda: c.errors(since), 20), "the oversized body is a failure")
        check(wait_until(lambda: server.bodies(), 20), "the download is cut off")
        sent = server.bodies()[0]["sent"] if server.bodies() else None
        check(sent is not None and sent < 64 * MIB, f"the body stops near its size: {sent} bytes sent")
        check(BROKEN_OFF in [e["msg"] for e in c.errors(since)], f"reported as a network failure: {c.errors(since)}")
        c.call("reset")
    check(not os.listdir(cache), f"no cache file of a body past its size: {os.listdir(cache)}")


def test_abandoned_trickle_stops_and_exit_does_not_wait():
    c = Console(STALL_SECONDS)
    cache = fresh("trickle")
    try:
        # One byte a second: below any start threshold, and never slow enough for
        # a 1 B/s low-speed limit.
        with Server("--size", 30 * MIB, "--rate", 1) as server:
            c.stream(server.url, 30 * MIB, "trickle", os.path.join(cache, "t.flac"))
            check(wait_until(lambda: server.requests(), 10), "the trickle starts")
            c.call("reset")
            check(wait_until(lambda: server.bodies(), 10), "the abandoned download stops")
        # A second trickle that nobody resets: closing the console must not wait on it.
        with Server("--size", 30 * MIB, "--rate", 1) as server:
            c.stream(server.url, 30 * MIB, "left", os.path.join(cache, "l.flac"))
            check(wait_until(lambda: server.requests(), 10), "the second trickle starts")
            started = time.monotonic()
            c.proc.stdin.close()
            try:
                code = c.proc.wait(timeout=15)
            except subprocess.TimeoutExpired:
                code = None
            check(code == 0, f"the console exits while a download trickles ({time.monotonic() - started:.1f} s)")
    finally:
        if c.proc.poll() is None:
            c.proc.kill()


def main():
    if not os.environ.get("PULSE_SERVER"):
        print("SKIP: no sound server for this run (scripts/test.sh starts one)")
        return 0
    wav = fast_wav()
    c = Console(STALL_SECONDS)
    try:
        for name, test in [("stalled", lambda: test_commands_answered_while_a_stream_stalls(c, wav)),
                           ("err last", lambda: test_err_is_the_last_status(c, wav)),
                           ("past its size", lambda: test_body_past_its_size(c))]:
            started = time.time()
            test()
            print(f"{name}: done in {time.time() - started:.1f} s", flush=True)
        check(c.close() == 0, "the console exits cleanly")
    finally:
        if c.proc.poll() is None:
            c.proc.kill()
            print("\n".join(c.log[-40:]))
    test_abandoned_trickle_stops_and_exit_does_not_wait()
    print("failures:", len(failures))
    return 1 if failures else 0


sys.exit(main())
