#!/usr/bin/env python3
"""Streams and pre-cache jobs through the real `orvalin --headless` against the
loopback HTTP fixture: start thresholds, complete bodies and their cache files,
a newer track or a reset taking over, every download failure, and the order in
which pre-cache jobs are served. Nothing here may hang: every wait is bounded
and the console must still answer and exit at the end."""
import os
import socket
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import stream_lib  # noqa: E402
from stream_lib import (BROKEN_OFF, MIB, NO_ANSWER, REFUSED, Server, check, failures, fresh,  # noqa: E402
                        wait_until)

stream_lib.setup(*sys.argv[1:4])
WORK = stream_lib.WORK
STALL_SECONDS = 3  # the engine's low-speed limit for this run


class Console(stream_lib.Console):
    def __init__(self):
        super().__init__(STALL_SECONDS)


def make_audio():
    os.makedirs(WORK, exist_ok=True)
    noise, tone = os.path.join(WORK, "noise.flac"), os.path.join(WORK, "tone.flac")
    if not os.path.exists(noise):
        # Loud white noise hardly compresses: 60 s give a FLAC file of several MiB.
        subprocess.run(["sox", "-V1", "-n", "-r", "44100", "-c", "2", "-b", "16", noise, "synth", "60", "whitenoise",
                        "vol", "0.9"], check=True)
    if not os.path.exists(tone):
        subprocess.run(["sox", "-n", "-r", "44100", "-c", "2", tone, "synth", "2", "sine", "440", "vol", "0.3"],
                       check=True)
    return noise, tone


def leftovers(folder):
    return [n for root, _, names in os.walk(folder) for n in names if n.endswith(".part")]


def test_start_thresholds(c, noise):
    # The server sends exactly `sent` bytes and then goes silent: decoding may
    # only start once strictly more than the threshold for `size` has arrived.
    cases = [(30 * MIB, MIB, False), (30 * MIB, MIB + 1, True),
             (120 * MIB, 4 * MIB, False), (120 * MIB, 4 * MIB + 1, True)]
    check(os.path.getsize(noise) > 4 * MIB + 1, "noise fixture is large enough")
    cache = fresh("thresholds")
    for n, (size, sent, starts) in enumerate(cases):
        with Server("--file", noise, "--stall-after", sent) as server:
            since = c.mark()
            answer = c.stream(server.url, size, "threshold%d" % n, os.path.join(cache, "t%d.flac" % n))
            check(answer["ok"] and answer["value"] == {"play_status": "PENDING", "msg": "success"},
                  f"stream accepted as pending: {answer}")
            check(wait_until(lambda: server.bodies() or False, 10), f"{size}/{sent}: the server sent its bytes")
            if starts:
                check(wait_until(lambda: c.named("onstart", since), 10), f"{size}/{sent}: decoding starts")
            else:
                # Four readiness checks pass with the bytes all there.
                time.sleep(2.2)
                check(not c.named("onstart", since), f"{size}/{sent}: no start at the threshold itself")
            c.call("reset")
    check(not leftovers(cache) and not os.listdir(cache), "no cache file from a stalled stream")


def test_complete_body(c, tone):
    # Smaller than the threshold, so it can only play once it is complete; the
    # second pass finds stale bytes at the cache path, which must not survive.
    with open(tone, "rb") as f:
        body = f.read()
    cache = fresh("complete")
    path = os.path.join(cache, "deep", "er", "song.flac")
    with Server("--file", tone, "--rate", 400000) as server:
        for run in ("new", "stale"):
            if run == "stale":
                with open(path, "wb") as f:
                    f.write(b"stale bytes")
            since = c.mark()
            c.stream(server.url, len(body), "complete-" + run, path)
            check(wait_until(lambda: c.named("onended", since), 20), f"{run}: the stream plays to its end")
            check(c.named("onstart", since) == ["onstart"], f"{run}: one start")
            check(not c.errors(since), f"{run}: no error: {c.errors(since)}")
            meta = c.named("onmetadata", since)
            check(meta and abs(meta[0]["total_duration"] - 2000) < 50, f"{run}: length from the stream: {meta}")
            check(wait_until(lambda: c.log_lines("当前歌曲缓存完毕", since), 5), f"{run}: cache log line")
            with open(path, "rb") as f:
                check(f.read() == body, f"{run}: the cache file holds exactly the body")
            buffered = c.named("onbuffer", since)
            check(buffered and buffered[-1] == 1.0, f"{run}: buffer reaches 1: {buffered[-3:]}")
    check(not leftovers(cache), "no temporary file left")


def test_newer_track_takes_over(c, noise, tone):
    cache = fresh("newer")
    with Server("--file", noise, "--rate", 512 * 1024) as server:
        since = c.mark()
        c.stream(server.url, 30 * MIB, "old", os.path.join(cache, "old.flac"))
        check(wait_until(lambda: c.named("onbuffer", since), 5), "the old stream reports its buffer")
        c.call("play_with_file", {"playWithFile": {"audio_path": tone, "audio_id": "new", "volume": 0.2}})
        check(wait_until(lambda: c.log_lines("加载源与当前歌曲不匹配", since), 10),
              "the old pipeline finds its track replaced")
        check(len(c.named("onstart", since)) == 1, "only the new track starts")
        check(c.log_lines("加载源与当前歌曲不匹配,无需更新buff进度", since), "old buffer reports are held back")
        check(wait_until(lambda: server.bodies(), 5) and not server.bodies()[0]["complete"],
              f"the old download stops: {server.bodies()}")
    c.call("reset")
    check(not os.listdir(cache), "no cache file for the replaced stream")


def test_reset_stops_download(c, noise):
    cache = fresh("reset")
    with Server("--file", noise, "--rate", MIB) as server:
        since = c.mark()
        c.stream(server.url, os.path.getsize(noise), "reset", os.path.join(cache, "r.flac"))
        check(wait_until(lambda: c.named("onstart", since), 10), "the stream starts")
        c.call("reset")
        check(wait_until(lambda: server.bodies(), 5), "the download stops after a reset")
        body = server.bodies()[0] if server.bodies() else {}
        check(body.get("complete") is False and body.get("sent", 0) < os.path.getsize(noise), f"body cut: {body}")
    time.sleep(0.5)
    check(not os.listdir(cache), "no cache file after a reset")


def test_failures(c, noise, tone):
    tone_size = os.path.getsize(tone)
    closed = socket.socket()
    closed.bind(("127.0.0.1", 0))
    refused_url = "http://127.0.0.1:%d/" % closed.getsockname()[1]
    closed.close()
    # (name, server arguments or None for a refused connection, size, message, plays before failing)
    cases = [
        ("403", ["--status", 403], tone_size, REFUSED, False),
        ("404", ["--status", 404], tone_size, REFUSED, False),
        ("refused", None, tone_size, NO_ANSWER, False),
        ("no answer", ["--no-answer"], tone_size, NO_ANSWER, False),
        ("break off", ["--file", noise, "--break-after", 300000], 30 * MIB, BROKEN_OFF, False),
        ("stall", ["--file", noise, "--stall-after", 300000], 30 * MIB, BROKEN_OFF, False),
        ("lying length", ["--file", tone, "--content-length", tone_size + 5000], tone_size + 5000, BROKEN_OFF, False),
        ("short body", ["--file", tone], tone_size + 1000, BROKEN_OFF, False),
        ("break off while playing", ["--file", noise, "--break-after", MIB + 50000], 30 * MIB, BROKEN_OFF, True),
    ]
    cache = fresh("failures")
    for n, (name, args, size, message, plays) in enumerate(cases):
        server = Server(*args) if args else None
        try:
            since = c.mark()
            c.stream(server.url if server else refused_url, size, "fault%d" % n, os.path.join(cache, "f%d" % n))
            check(wait_until(lambda: c.errors(since), STALL_SECONDS + 10), f"{name}: the page hears of it")
            check(c.errors(since)[:1] == [{"play_status": "ERR", "msg": message}], f"{name}: {c.errors(since)}")
            if plays:
                check(wait_until(lambda: c.named("onstart", since), 5), f"{name}: what arrived plays")
                check(wait_until(lambda: c.named("onended", since), 20), f"{name}: the track ends, nothing waits")
            else:
                time.sleep(0.6)
                check(not c.named("onstart", since), f"{name}: nothing starts")
            check(c.call("status", timeout=5)["ok"], f"{name}: the console still answers")
            c.call("reset")
        finally:
            if server:
                server.__exit__()
    check(not os.listdir(cache), f"no cache file from a failed download: {os.listdir(cache)}")


def test_precache(c):
    serve, cache = fresh("serve"), fresh("precache")
    contents = {name: bytes([n]) * (n + 1) * 1000 for n, name in enumerate("abcd")}
    contents["x"] = os.urandom(3 * MIB)
    for name, data in contents.items():
        with open(os.path.join(serve, name), "wb") as f:
            f.write(data)
    with open(os.path.join(cache, "d"), "wb") as f:
        f.write(b"already here")

    def job(server, name):
        c.call("download", {"url": server.url + name, "absoluteCacheFile": os.path.join(cache, name),
                            "size": len(contents.get(name, b"")), "playPlatform": "BAIDU_DRIVE"})

    since = c.mark()
    with Server("--dir", serve, "--rate", 2 * MIB) as server:
        job(server, "x")
        check(wait_until(lambda: server.requests() == ["/x"], 5), "the worker takes the first job")
        for name in "abc":
            job(server, name)
        job(server, "d")  # newest: served first, and skipped
        job(server, "missing")
        check(wait_until(lambda: len(c.log_lines("下一首音频缓存完毕", since)) == 6, 20),
              "one log line per job, whatever happened")
        check(server.requests() == ["/x", "/missing", "/c", "/b", "/a"], f"newest first: {server.requests()}")
    for name in "abcx":
        with open(os.path.join(cache, name), "rb") as f:
            check(f.read() == contents[name], f"pre-cached {name} holds the body")
    with open(os.path.join(cache, "d"), "rb") as f:
        check(f.read() == b"already here", "an existing file is left alone")
    check(not os.path.exists(os.path.join(cache, "missing")), "no file for a 404")

    since = c.mark()
    with Server("--size", 100000, "--break-after", 5000) as server:
        job(server, "broken")
        check(wait_until(lambda: c.log_lines("下一首音频缓存完毕", since), 10), "the broken job is logged")
    check(sorted(os.listdir(cache)) == ["a", "b", "c", "d", "x"], f"no trace of a broken job: {os.listdir(cache)}")


def test_drive_headers(c, tone):
    # Baidu Netdisk serves its download links only to its own User-Agent; other
    # drives get no User-Agent at all.
    cache = fresh("headers")
    for platform, agent in [("BAIDU_DRIVE", "pan.baidu.com"), ("ALIYUN_DRIVE", None)]:
        with Server("--file", tone) as server:
            since = c.mark()
            c.stream(server.url + "s", os.path.getsize(tone), "agent-" + platform, os.path.join(cache, platform),
                     platform=platform)
            check(wait_until(lambda: c.named("onstart", since), 10), f"{platform}: the stream starts")
            c.call("download", {"url": server.url + "p", "absoluteCacheFile": os.path.join(cache, platform + ".p"),
                                "size": os.path.getsize(tone), "playPlatform": platform})
            check(wait_until(lambda: len(server.agents()) == 2, 10), f"{platform}: stream and pre-cache asked")
            check(server.agents() == [agent, agent], f"{platform}: User-Agent {server.agents()}")
            c.call("reset")


def test_length_of_a_partly_arrived_body(c):
    # A WAV whose body has only partly arrived: its length is the whole file's,
    # not the part's (30 s, not the 6 s of the first megabytes).
    wav = os.path.join(WORK, "thirty.wav")
    if not os.path.exists(wav):
        subprocess.run(["sox", "-n", "-r", "44100", "-c", "2", "-b", "16", wav, "synth", "30", "sine", "330", "vol",
                        "0.3"], check=True)
    cache = fresh("length")
    with Server("--file", wav, "--stall-after", MIB + MIB // 2) as server:
        since = c.mark()
        c.stream(server.url, os.path.getsize(wav), "partial-length", os.path.join(cache, "thirty.wav"))
        check(wait_until(lambda: c.named("onmetadata", since), 10), "the partial stream starts")
        total = c.named("onmetadata", since)[0]["total_duration"]
        check(29500 <= total <= 30500, f"length of the whole file: {total} ms")
        check(not server.bodies() or not server.bodies()[0]["complete"], "measured before the body was complete")
    c.call("reset")


def main():
    if not os.environ.get("PULSE_SERVER"):
        print("SKIP: no sound server for this run (scripts/test.sh starts one)")
        return 0
    noise, tone = make_audio()
    c = Console()
    try:
        for name, test in [("thresholds", lambda: test_start_thresholds(c, noise)),
                           ("complete body", lambda: test_complete_body(c, tone)),
                           ("newer track", lambda: test_newer_track_takes_over(c, noise, tone)),
                           ("reset", lambda: test_reset_stops_download(c, noise)),
                           ("failures", lambda: test_failures(c, noise, tone)),
                           ("pre-cache", lambda: test_precache(c)),
                           ("drive headers", lambda: test_drive_headers(c, tone)),
                           ("partial length", lambda: test_length_of_a_partly_arrived_body(c))]:
            started = time.time()
            test()
            print(f"{name}: done in {time.time() - started:.1f} s", flush=True)
        c.proc.stdin.close()
        check(c.proc.wait(timeout=20) == 0, "the console exits cleanly")
    finally:
        if c.proc.poll() is None:
            c.proc.kill()
            print("\n".join(c.log[-40:]))
    print("failures:", len(failures))
    return 1 if failures else 0


sys.exit(main())
