"""A test client of `orvalin --headless`: one JSON request per line in; answers,
events and (optionally) log lines out, collected by reader threads."""
import json
import queue
import subprocess
import threading
import time


class HeadlessConsole:
    def __init__(self, binary, env=None, capture_log=False):
        self.proc = subprocess.Popen([binary, "--headless"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE if capture_log else subprocess.DEVNULL,
                                     env=env, text=True, bufsize=1)
        self.lines = queue.Queue()
        self.events, self.log = [], []
        self.lock = threading.Lock()
        self.next_id = 0
        threading.Thread(target=self._read_out, daemon=True).start()
        if capture_log:
            threading.Thread(target=self._read_err, daemon=True).start()

    def _read_out(self):
        for line in self.proc.stdout:
            msg = json.loads(line)
            if "event" in msg:
                with self.lock:
                    self.events.append(msg)
            self.lines.put(msg)

    def _read_err(self):
        for line in self.proc.stderr:
            with self.lock:
                self.log.append(line.rstrip("\n"))

    def call(self, cmd, args=None, timeout=15):
        """Sends one request and returns its answer line; raises queue.Empty on time-out."""
        self.next_id += 1
        request = {"id": self.next_id, "cmd": cmd}
        if args is not None:
            request["args"] = args
        self.proc.stdin.write(json.dumps(request) + "\n")
        self.proc.stdin.flush()
        deadline = time.time() + timeout
        while True:
            msg = self.lines.get(timeout=max(0.1, deadline - time.time()))
            if msg.get("id") == self.next_id and "ok" in msg:
                return msg

    def events_named(self, name, since=0):
        with self.lock:
            return [e for e in self.events[since:] if e["event"] == name]

    def wait_event(self, name, count=1, timeout=15, since=0):
        """True once `count` events of that name arrived (after index `since`)."""
        deadline = time.time() + timeout
        while time.time() < deadline:
            if len(self.events_named(name, since)) >= count:
                return True
            time.sleep(0.05)
        return False

    def close(self, timeout=20):
        self.proc.stdin.close()
        return self.proc.wait(timeout=timeout)
