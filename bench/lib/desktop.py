"""A private X display and session bus with a fresh HOME, for running a desktop program
(ours or a peer) the same way on both sides of a benchmark."""
import os
import shutil
import signal
import subprocess
import tempfile
import time


def descendants(pid):
    """The process and all its children, grandchildren and so on."""
    parents = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as f:
                    ppid = int(f.read().rsplit(")", 1)[1].split()[1])
                parents.setdefault(ppid, []).append(int(entry))
            except (OSError, ValueError, IndexError):
                pass
    out, todo = [], [pid]
    while todo:
        p = todo.pop()
        out.append(p)
        todo.extend(parents.get(p, []))
    return out


def stop_tree(proc, timeout=20):
    """Asks the process and its descendants to end (children first), then kills what stays."""
    for p in reversed(descendants(proc.pid)):
        try:
            os.kill(p, signal.SIGTERM)
        except OSError:
            pass
    try:
        proc.wait(timeout=timeout)
    except subprocess.TimeoutExpired:
        for p in descendants(proc.pid):
            try:
                os.kill(p, signal.SIGKILL)
            except OSError:
                pass
        proc.wait()


class PrivateDesktop:
    """Xvfb and a session bus; `env` runs a program on them with HOME at `home`."""

    def __init__(self, prefix, **extra_env):
        self.prefix = prefix
        self.extra_env = extra_env

    def __enter__(self):
        self.work = tempfile.mkdtemp(prefix=self.prefix)
        self.home = os.path.join(self.work, "home")
        run = os.path.join(self.work, "run")
        os.makedirs(run, mode=0o700)
        os.makedirs(self.home)
        self.env = {k: v for k, v in os.environ.items()
                    if not k.startswith("XDG_") and k != "DBUS_SESSION_BUS_ADDRESS"}
        self.env.update(HOME=self.home, XDG_RUNTIME_DIR=run, NO_AT_BRIDGE="1", **self.extra_env)
        r, w = os.pipe()
        # -noreset: an X server resets when its last client leaves, and closes every client
        # still connecting then. The harness's own short clients (xwininfo, polling for the
        # windows) come and go while the program connects; under load about 1 connection in
        # 20 made beside such a client failed ("cannot open display", exit code 1).
        # What the server says goes with the run's folder.
        with open(os.path.join(self.work, "xvfb.log"), "wb") as log:
            self.xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", "1280x800x24",
                                          "-nolisten", "tcp", "-noreset"], pass_fds=(w,), stderr=log)
        os.close(w)
        with os.fdopen(r) as f:
            self.env["DISPLAY"] = ":" + f.readline().strip()
        bus = os.path.join(self.work, "bus")
        self.dbus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--nopidfile",
                                      f"--address=unix:path={bus}"], env=self.env,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 10
        while not os.path.exists(bus) and time.monotonic() < deadline:
            time.sleep(0.02)
        self.env["DBUS_SESSION_BUS_ADDRESS"] = f"unix:path={bus}"
        return self

    def __exit__(self, *exc):
        for proc in (self.dbus, self.xvfb):
            for child in descendants(proc.pid)[1:]:
                try:
                    os.kill(child, signal.SIGTERM)
                except OSError:
                    pass
            proc.terminate()
            try:
                proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()
        shutil.rmtree(self.work, ignore_errors=True)
