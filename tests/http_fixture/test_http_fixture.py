#!/usr/bin/env python3
"""Self-test of tools/http_fixture: each mode, seen from a real client."""

import http.client
import json
import os
import select
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import unittest

FIXTURE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "http_fixture", "http_fixture.py")
START_TIMEOUT = 10.0


def pattern(size):
    return bytes(i % 251 for i in range(size))


class Fixture:
    """Runs the fixture with `args`; always stops it on exit."""

    def __init__(self, *args, log=None):
        self.args = [str(a) for a in args]
        self.log = log

    def __enter__(self):
        extra = ["--log", self.log] if self.log else []
        self.process = subprocess.Popen([sys.executable, FIXTURE, *self.args, *extra], stdout=subprocess.PIPE)
        ready, _, _ = select.select([self.process.stdout], [], [], START_TIMEOUT)
        if not ready:
            self.__exit__()
            raise RuntimeError("fixture printed no port")
        self.port = int(self.process.stdout.readline())
        return self

    def __exit__(self, *_):
        self.process.terminate()
        try:
            self.process.wait(5)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        self.process.stdout.close()

    def get(self, path="/song", method="GET"):
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=10)
        connection.request(method, path)
        response = connection.getresponse()
        body = response.read()
        connection.close()
        return response, body

    def raw(self, path="/song", wait=0.5):
        """Sends a GET and returns (head, body bytes, closed) after the peer stops sending for `wait` s."""
        s = socket.create_connection(("127.0.0.1", self.port), timeout=10)
        s.sendall(("GET %s HTTP/1.1\r\nHost: x\r\n\r\n" % path).encode())
        data, closed = b"", False
        while True:
            ready, _, _ = select.select([s], [], [], wait)
            if not ready:
                break
            chunk = s.recv(65536)
            if not chunk:
                closed = True
                break
            data += chunk
        s.close()
        head, _, body = data.partition(b"\r\n\r\n")
        return head.decode(), body, closed

    def curl(self, path="/song"):
        return subprocess.run(["curl", "-s", "-o", "/dev/null", "-w", "%{size_download}",
                               "--max-time", "10", "http://127.0.0.1:%d%s" % (self.port, path)],
                              capture_output=True, text=True)


class Bodies(unittest.TestCase):
    def test_generated_file_and_folder_bodies_with_exact_length(self):
        folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, folder)
        with open(os.path.join(folder, "a b.mp3"), "wb") as f:
            f.write(b"ID3 file bytes")
        with open(os.path.join(folder, "secret"), "wb") as f:
            f.write(b"outside")
        os.mkdir(os.path.join(folder, "root"))
        os.rename(os.path.join(folder, "a b.mp3"), os.path.join(folder, "root", "a b.mp3"))

        cases = [
            (["--size", 70000], "/any/path", 200, pattern(70000)),
            (["--size", 0], "/", 200, b""),
            (["--file", os.path.join(folder, "root", "a b.mp3")], "/x", 200, b"ID3 file bytes"),
            (["--dir", os.path.join(folder, "root")], "/a%20b.mp3", 200, b"ID3 file bytes"),
            (["--dir", os.path.join(folder, "root")], "/missing.mp3", 404, None),
            (["--dir", os.path.join(folder, "root")], "/../secret", 404, None),
        ]
        for args, path, status, expected in cases:
            with self.subTest(args=args, path=path), Fixture(*args) as server:
                response, body = server.get(path)
                self.assertEqual(response.status, status)
                if expected is not None:
                    self.assertEqual(body, expected)
                    self.assertEqual(response.getheader("Content-Length"), str(len(expected)))

    def test_status_answers(self):
        for status in (403, 404, 500):
            with self.subTest(status=status), Fixture("--size", 10, "--status", status) as server:
                response, _ = server.get()
                self.assertEqual(response.status, status)

    def test_head_has_headers_only(self):
        with Fixture("--size", 1234) as server:
            response, body = server.get(method="HEAD")
            self.assertEqual((response.status, response.getheader("Content-Length"), body), (200, "1234", b""))


class BrokenTransfers(unittest.TestCase):
    def test_announced_length_longer_than_the_body(self):
        with Fixture("--size", 5000, "--content-length", 9000) as server:
            head, body, closed = server.raw()
            self.assertIn("Content-Length: 9000", head)
            self.assertEqual((body, closed), (pattern(5000), True))
            result = server.curl()
            self.assertEqual((result.returncode, result.stdout), (18, "5000"))  # partial file

    def test_body_delimited_by_close(self):
        with Fixture("--size", 5000, "--no-content-length") as server:
            head, body, closed = server.raw()
            self.assertNotIn("Content-Length", head)
            self.assertEqual((body, closed), (pattern(5000), True))

    def test_break_after_closes_mid_body(self):
        with Fixture("--size", 100000, "--break-after", 4096) as server:
            head, body, closed = server.raw()
            self.assertIn("Content-Length: 100000", head)
            self.assertEqual((body, closed), (pattern(4096), True))
            self.assertEqual(server.curl().returncode, 18)

    def test_stall_after_keeps_the_connection_silent(self):
        with Fixture("--size", 100000, "--stall-after", 4096) as server:
            _, body, closed = server.raw(wait=0.7)
            self.assertEqual((body, closed), (pattern(4096), False))

    def test_no_answer_accepts_and_stays_silent(self):
        log = os.path.join(tempfile.mkdtemp(), "requests.jsonl")
        self.addCleanup(shutil.rmtree, os.path.dirname(log))
        with Fixture("--no-answer", log=log) as server:
            head, body, closed = server.raw("/never", wait=0.7)
            self.assertEqual((head, body, closed), ("", b"", False))
        with open(log) as f:
            self.assertEqual([json.loads(line)["path"] for line in f], ["/never"])


class Throttle(unittest.TestCase):
    def test_rate_limits_the_body(self):
        # 30000 bytes at 40000 B/s cannot arrive in under 0.75 s; the bound is the
        # server's own sleeping, so it holds on a slow machine too.
        with Fixture("--size", 30000, "--rate", 40000) as server:
            started = time.monotonic()
            _, body = server.get()
            self.assertEqual(body, pattern(30000))
            self.assertGreaterEqual(time.monotonic() - started, 0.7)


class RequestLog(unittest.TestCase):
    def test_each_request_is_logged_with_method_path_and_time(self):
        log = os.path.join(tempfile.mkdtemp(), "requests.jsonl")
        self.addCleanup(shutil.rmtree, os.path.dirname(log))
        with Fixture("--size", 10, log=log) as server:
            before = time.time()
            server.get("/a.mp3")
            server.get("/b.flac?x=1", method="HEAD")
            after = time.time()
            with open(log) as f:
                lines = [json.loads(line) for line in f]
        self.assertEqual([(l["method"], l["path"]) for l in lines], [("GET", "/a.mp3"), ("HEAD", "/b.flac?x=1")])
        for line in lines:
            self.assertTrue(before <= line["time"] <= after)
            self.assertEqual(line["headers"]["Host"], "127.0.0.1:%d" % server.port)


if __name__ == "__main__":
    unittest.main()
