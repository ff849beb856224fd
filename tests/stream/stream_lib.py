"""What the stream tests share: the loopback HTTP fixture as a server object, the
headless console with its event and log helpers, and bounded waits."""
import json
import os
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "lib"))
from headless_console import HeadlessConsole  # noqa: E402

MIB = 1024 * 1024
REFUSED = "由于网盘限制，您被风控了，请稍后再试"
NO_ANSWER = "无法连接网盘服务器，请检查网络后重试"
BROKEN_OFF = "网络中断，歌曲未能完整加载"
failures = []
# Set by setup(): the program, the fixture server script and the scratch folder.
BINARY = FIXTURE = WORK = None


def setup(binary, fixture, work):
    global BINARY, FIXTURE, WORK
    BINARY, FIXTURE, WORK = binary, fixture, work
    os.makedirs(WORK, exist_ok=True)


def check(cond, what):
    if not cond:
        failures.append(what)
        print("FAIL:", what, flush=True)


def wait_until(predicate, timeout):
    deadline = time.time() + timeout
    while time.time() < deadline:
        if predicate():
            return True
        time.sleep(0.05)
    return predicate()


class Server:
    """One fixture server; `requests` and `bodies` read its two logs."""
    count = 0

    def __init__(self, *args):
        Server.count += 1
        base = os.path.join(WORK, "server%d" % Server.count)
        self.request_log, self.byte_log = base + ".requests", base + ".bytes"
        for log in (self.request_log, self.byte_log):  # left over from an earlier run
            if os.path.exists(log):
                os.remove(log)
        self.proc = subprocess.Popen([sys.executable, FIXTURE, "--log", self.request_log, "--byte-log", self.byte_log,
                                      *map(str, args)], stdout=subprocess.PIPE, text=True)
        self.url = "http://127.0.0.1:%s/" % self.proc.stdout.readline().strip()

    def _read(self, path):
        if not os.path.exists(path):
            return []
        with open(path) as f:
            return [json.loads(line) for line in f]

    def requests(self):
        return [r["path"] for r in self._read(self.request_log)]

    def agents(self):
        """The User-Agent of each request, None where none was sent."""
        return [{k.lower(): v for k, v in r["headers"].items()}.get("user-agent")
                for r in self._read(self.request_log)]

    def bodies(self):
        return self._read(self.byte_log)

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.proc.terminate()
        self.proc.wait(timeout=10)


class Console(HeadlessConsole):
    def __init__(self, stall_seconds):
        """`stall_seconds`: the engine's low-speed limit for this console."""
        super().__init__(BINARY, dict(os.environ, ORVALIN_HTTP_STALL_SECONDS=str(stall_seconds)), capture_log=True)

    def mark(self):
        """A point in the run: later checks look only at what came after it."""
        with self.lock:
            return len(self.events), len(self.log)

    def named(self, name, since=(0, 0)):
        return [e["payload"] for e in self.events_named(name, since[0])]

    def log_lines(self, ending, since=(0, 0)):
        with self.lock:
            return [l for l in self.log[since[1]:] if l.endswith("] " + ending)]

    def stream(self, url, size, audio_id, cache_path, platform="ALIYUN_DRIVE"):
        return self.call("play_with_stream", {"playWithStream": {
            "url": url, "cache_path": cache_path, "play_platform": platform, "size": size,
            "audio_id": audio_id, "volume": 0.2}})

    def errors(self, since):
        return [p for p in self.named("onstatuschange", since) if isinstance(p, dict) and p["play_status"] == "ERR"]


def fresh(name):
    path = os.path.join(WORK, name)
    shutil.rmtree(path, ignore_errors=True)
    os.makedirs(path)
    return path
