"""Python helper for end-to-end tests: starts the stand-ins (tools/standins/server.mjs)
on a free loopback port and wraps their control endpoint. Standard library only.

    with Standins() as s:
        account = s.post("/melody/accounts", {})
        s.script("/melody/sos", {"json": {"code": 200, "data": {"status": "Y", "info": "x"}}})
        s.requests(path="/melody/*")
"""

import json
import os
import subprocess
import urllib.parse
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))


class Standins:
    def __init__(self, modules=None, scenario=None, timeout=30):
        args = ["node", os.path.join(HERE, "server.mjs"), "--port", "0"]
        if modules:
            args += ["--modules", ",".join(modules)]
        if scenario:
            args += ["--scenario", scenario]
        self.proc = subprocess.Popen(args, stdout=subprocess.PIPE, text=True)
        line = self.proc.stdout.readline().strip()
        if not line.isdigit():
            self.proc.kill()
            raise RuntimeError("stand-ins did not start")
        self.port = int(line)
        self.url = f"http://127.0.0.1:{self.port}"

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()

    def stop(self):
        self.proc.stdout.close()
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()

    def call(self, method, path, body=None):
        data = None if body is None else json.dumps(body).encode()
        req = urllib.request.Request(f"{self.url}/__control{path}", data=data, method=method)
        if data is not None:
            req.add_header("content-type", "application/json")
        with urllib.request.urlopen(req, timeout=30) as res:
            text = res.read().decode()
        return json.loads(text) if text else None

    def get(self, path):
        return self.call("GET", path)

    def post(self, path, body=None):
        return self.call("POST", path, {} if body is None else body)

    def put(self, path, body=None):
        return self.call("PUT", path, {} if body is None else body)

    def reset(self):
        return self.post("/reset")

    def script(self, path, answer, method=None, times=1):
        return self.post("/script", {"method": method, "path": path, "answer": answer, "times": times})

    def requests(self, path=None, method=None):
        q = {k: v for k, v in (("path", path), ("method", method)) if v}
        return self.get("/requests?" + urllib.parse.urlencode(q))
