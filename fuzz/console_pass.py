#!/usr/bin/env python3
"""A fuzzing pass over the whole program rather than one parser: the real
`orvalin --headless` plays mutated audio files and answers malformed requests,
on the real audio device. Any input after which the console dies or stops
answering within the time-out is kept for a reproducer.

    fuzz/console_pass.py <orvalin binary> <audio fixtures folder> [files] [requests] [seed]

Prints one line of figures; exits 1 when something crashed or hung. Build the
binary with -DORVALIN_SANITIZE=ON to catch memory faults that do not crash.
Needs an audio device (scripts/lib/services.sh's null sink)."""
import json
import os
import queue
import random
import shutil
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "lib"))
from headless_console import HeadlessConsole  # noqa: E402

ANSWER_TIMEOUT = 20


def mutate(data, rng):
    """Byte flips, a truncation, a repeated or removed chunk: the ways real files break."""
    data = bytearray(data)
    for _ in range(rng.randint(1, 4)):
        kind = rng.randrange(5)
        if kind == 0 or len(data) < 64:
            for _ in range(rng.randint(1, 32)):
                data[rng.randrange(len(data))] = rng.randrange(256)
        elif kind == 1:
            del data[rng.randrange(len(data) // 4, len(data)):]
        elif kind == 2:
            at, size = rng.randrange(len(data)), rng.randint(1, 4096)
            data[at:at] = data[at:at + size]
        elif kind == 3:
            at = rng.randrange(len(data))
            del data[at:at + rng.randint(1, 4096)]
        else:
            # Header fields live near the start: hit them harder.
            for _ in range(rng.randint(1, 8)):
                data[rng.randrange(min(len(data), 256))] = rng.choice((0, 0xFF, 0x7F, 0x80, rng.randrange(256)))
    return bytes(data)


def malformed_request(rng):
    words = ["play_with_file", "status", "seek", "set_volume", "reset", "play_or_pause", "download",
             "play_with_stream", "change_dev", "get_devices", "read_tags", "", "x" * 300]
    values = [None, True, -1, 0, 2**63, -2**63, 1e308, float("nan"), "", "\u0000", "../../etc/passwd", [], {},
              [[[]]], {"a": {"b": None}}, "x" * 5000]
    shape = rng.randrange(6)
    if shape == 0:
        text = json.dumps({"id": rng.randrange(100), "cmd": rng.choice(words),
                           "args": {rng.choice(["val", "playWithFile", "pos", "name", "paths"]): rng.choice(values)}},
                          allow_nan=True)
    elif shape == 1:
        text = json.dumps({"id": rng.choice(values), "cmd": rng.choice(values), "args": rng.choice(values)},
                          allow_nan=True)
    elif shape == 2:
        base = json.dumps({"id": 1, "cmd": rng.choice(words), "args": {"val": 1}})
        cut = rng.randrange(len(base))
        text = base[:cut] + rng.choice(["", "}", "]", '"', "\\", "\x01"]) + base[cut + 1:]
    elif shape == 3:
        depth = rng.randint(100, 5000)
        text = '{"id":1,"cmd":"status","args":' + "[" * depth + "]" * depth + "}"
    elif shape == 4:
        text = "".join(chr(rng.randrange(1, 0x3000)) for _ in range(rng.randint(1, 200))).replace("\n", " ")
    else:
        text = json.dumps({"id": 1, "cmd": "play_with_file",
                           "args": {"playWithFile": {"audio_path": rng.choice(values), "audio_id": rng.choice(values),
                                                     "volume": rng.choice(values)}}}, allow_nan=True)
    return text.replace("\n", " ")


class Pass:
    def __init__(self, binary, keep):
        self.binary, self.keep = binary, keep
        self.console = None
        self.failures = []

    def ensure_console(self):
        if self.console is None or self.console.proc.poll() is not None:
            self.console = HeadlessConsole(self.binary, capture_log=True)

    def raw(self, line):
        c = self.console
        c.proc.stdin.write(line + "\n")
        c.proc.stdin.flush()
        deadline = time.time() + ANSWER_TIMEOUT
        while True:
            msg = c.lines.get(timeout=max(0.1, deadline - time.time()))
            if "ok" in msg:
                return msg

    def survived(self, what, reproducer):
        """True when the console still answers; else keeps the reproducer and restarts it."""
        try:
            if self.console.proc.poll() is None and self.console.call("status", timeout=ANSWER_TIMEOUT).get("ok"):
                return True
            why = f"exit {self.console.proc.poll()}"
        except (queue.Empty, BrokenPipeError, OSError) as e:
            why = f"no answer ({type(e).__name__})"
        name = os.path.join(self.keep, f"failure-{len(self.failures)}-{os.path.basename(reproducer[0])}")
        with open(name, "wb") as f:
            f.write(reproducer[1])
        self.failures.append(f"{what}: {why}; kept as {name}")
        print("FAILURE:", self.failures[-1], flush=True)
        tail = self.console.log[-5:]
        if tail:
            print("  last log lines:", *tail, sep="\n    ", flush=True)
        self.console.proc.kill()
        self.console = None
        return False


def main():
    binary, fixtures = sys.argv[1], sys.argv[2]
    files = int(sys.argv[3]) if len(sys.argv) > 3 else 500
    requests = int(sys.argv[4]) if len(sys.argv) > 4 else 5000
    seed = int(sys.argv[5]) if len(sys.argv) > 5 else int(time.time())
    rng = random.Random(seed)
    seeds = [os.path.join(fixtures, n) for n in sorted(os.listdir(fixtures))
             if n.rsplit(".", 1)[-1] in ("wav", "mp3", "flac", "m4a", "ogg", "opus", "aac")
             and os.path.getsize(os.path.join(fixtures, n)) > 0]
    keep = tempfile.mkdtemp(prefix="orvalin-console-pass-")
    work = tempfile.mkdtemp(prefix="orvalin-console-mutants-")
    run = Pass(binary, keep)
    started = time.time()
    try:
        for i in range(files):
            source = rng.choice(seeds)
            with open(source, "rb") as f:
                data = mutate(f.read(), rng)
            path = os.path.join(work, f"m{i}.{source.rsplit('.', 1)[-1]}")
            with open(path, "wb") as f:
                f.write(data)
            run.ensure_console()
            try:
                run.console.call("play_with_file",
                                 {"playWithFile": {"audio_path": path, "audio_id": f"m{i}", "volume": 0.05}},
                                 timeout=ANSWER_TIMEOUT)
                # Let the output thread decode a little of it, then seek into it.
                run.console.call("seek", {"val": rng.randrange(0, 4000)}, timeout=ANSWER_TIMEOUT)
            except (queue.Empty, BrokenPipeError, OSError):
                pass
            if run.survived(f"mutated {os.path.basename(source)} (#{i})", (path, data)):
                os.remove(path)
        for i in range(requests):
            line = malformed_request(rng)
            run.ensure_console()
            try:
                run.raw(line)
            except (queue.Empty, BrokenPipeError, OSError):
                pass
            run.survived(f"malformed request #{i}", (f"request-{i}.txt", line.encode("utf-8", "surrogatepass")))
    finally:
        if run.console is not None and run.console.proc.poll() is None:
            run.console.proc.kill()
        shutil.rmtree(work, ignore_errors=True)
    print(f"console pass (seed {seed}): {files} mutated audio files, {requests} malformed requests, "
          f"{len(run.failures)} crash(es) or hang(s), {time.time() - started:.0f} s"
          + (f"; reproducers in {keep}" if run.failures else ""))
    if not run.failures:
        shutil.rmtree(keep, ignore_errors=True)
    return 1 if run.failures else 0


if __name__ == "__main__":
    sys.exit(main())
