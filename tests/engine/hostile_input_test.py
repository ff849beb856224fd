#!/usr/bin/env python3
"""What a broken or hostile caller sends the real `orvalin --headless`: requests nested
hundreds of thousands of levels deep or larger than any real one, paths with a NUL or
naming a FIFO, numbers out of range. Each gets an answer (the usual errors), and the
console keeps answering afterwards."""
import json
import os
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "lib"))
from headless_console import HeadlessConsole  # noqa: E402

BINARY, FIXTURES = sys.argv[1], sys.argv[2]
INVALID_REQUEST = 'invalid request: expected {"id", "cmd", "args"}'
failures = []


def check(cond, what):
    if not cond:
        failures.append(what)
        print("FAIL:", what, flush=True)


def raw(console, line, timeout=20):
    """Sends one raw line; the next answer line."""
    console.proc.stdin.write(line + "\n")
    console.proc.stdin.flush()
    return console.lines.get(timeout=timeout)


def still_answers(console, what):
    answer = console.call("status", timeout=10)
    check(answer.get("ok"), f"after {what}: the console still answers: {answer}")


def test_malformed_requests(c):
    deep = 300_000
    cases = [
        ("nested objects", '{"id":' + '{"a":' * deep + "1" + "}" * deep + ',"cmd":"status"}'),
        ("nested arrays", '{"id":1,"cmd":"status","args":' + "[" * deep + "]" * deep + "}"),
        ("a 20 MiB line", '{"id":1,"cmd":"status","args":{"x":"' + "a" * (20 * 1024 * 1024) + '"}}'),
    ]
    for what, line in cases:
        answer = raw(c, line)
        check(answer == {"id": None, "ok": False, "error": INVALID_REQUEST}, f"{what}: {str(answer)[:200]}")
        still_answers(c, what)
    # Deep, but within reason: a real request.
    answer = raw(c, json.dumps({"id": 7, "cmd": "status", "args": {"a": [[[{"b": [1]}]]]}}))
    check(answer.get("id") == 7 and answer.get("ok"), f"a request nested a few levels is served: {answer}")


def test_paths_and_numbers(c):
    wav = os.path.join(FIXTURES, "sine.wav")
    folder = tempfile.mkdtemp(prefix="orvalin-hostile-")
    fifo = os.path.join(folder, "song.wav")
    os.mkfifo(fifo)

    def play(path):
        return c.call("play_with_file", {"playWithFile": {"audio_path": path, "audio_id": "x", "volume": 0.1}},
                      timeout=10)

    # The name ends at the NUL for the system: it must not play "sine.wav".
    answer = play(wav + "\u0000.junk")
    check(not answer["ok"] and "without NUL" in str(answer["error"]), f"NUL in the path: {answer}")
    # Opening a FIFO for reading waits for a writer that never comes.
    answer = play(fifo)
    check(not answer["ok"], f"a FIFO is refused: {answer}")
    still_answers(c, "a FIFO")
    os.remove(fifo)
    os.rmdir(folder)

    stream = {"url": "http://127.0.0.1:9/", "play_platform": "ALIYUN_DRIVE", "size": 1, "audio_id": "s",
              "volume": 0.1}
    refused = [
        ("a relative cache path", "play_with_stream", {"playWithStream": dict(stream, cache_path="caches/a.flac")}),
        ("a volume beyond f32", "set_volume", {"val": 1e300}),
        ("a cache file with NUL", "download", {"size": 1, "url": "http://127.0.0.1:9/", "playPlatform": "BAIDU_DRIVE",
                                               "absoluteCacheFile": "/tmp/a\u0000b"}),
    ]
    for what, cmd, args in refused:
        answer = c.call(cmd, args)
        check(not answer["ok"] and str(answer["error"]).startswith("invalid args"), f"{what}: {answer}")
    # Out of range but well-formed: clamped or ignored, never undefined behaviour.
    accepted = [("a seek past 2^63", "seek", {"val": 2**64 - 1}), ("a volume above 1", "set_volume", {"val": 5}),
                ("a negative volume", "set_volume", {"val": -3})]
    for what, cmd, args in accepted:
        answer = c.call(cmd, args)
        check(answer["ok"], f"{what}: {answer}")
    still_answers(c, "numbers out of range")


c = HeadlessConsole(BINARY)
try:
    test_malformed_requests(c)
    test_paths_and_numbers(c)
    check(c.close() == 0, "the console exits cleanly")
finally:
    if c.proc.poll() is None:
        c.proc.kill()
print("failures:", len(failures))
sys.exit(1 if failures else 0)
