"""Harness for end-to-end tests of the real app under Xvfb, driven through
WebKitWebDriver. Standard library only.

    with AppSession("my-test") as app:          # own HOME, own session bus
        app.invoke("plugin:window|is_visible", {"label": "main"})
        app.screenshot("after-start")

Every wait is bounded. Screenshots go to e2e/artifacts/.
"""

import base64
import json
import os
import re
import shutil
import signal
import socket
import subprocess
import tempfile
import time
import urllib.error
import urllib.request

E2E_DIR = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(E2E_DIR)
ARTIFACTS = os.path.join(E2E_DIR, "artifacts")
APP_NAME = "Orvalin"


def app_binary():
    explicit = os.environ.get("ORVALIN_BIN")
    if explicit:
        return explicit
    for build in ("build", "build-shell"):
        path = os.path.join(ROOT, build, "orvalin")
        if os.access(path, os.X_OK):
            return path
    raise RuntimeError("no orvalin binary: build first or set ORVALIN_BIN")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_until(predicate, timeout, interval=0.1, what="condition"):
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise TimeoutError(f"timed out after {timeout}s waiting for {what}")
        time.sleep(interval)


def children_of(pid):
    out = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            if int(fields[1]) == pid:
                out.append(int(entry))
        except (OSError, IndexError, ValueError):
            pass
    return out


def process_name(pid):
    try:
        with open(f"/proc/{pid}/comm") as f:
            return f.read().strip()
    except OSError:
        return ""


def alive(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


LOG_LINE = re.compile(
    r"^\[\d{4}-\d{2}-\d{2}\]\[\d{2}:\d{2}:\d{2}\]\[[^\]\s]+\]\[(trace|debug|info|warning|error|critical)\] .+$"
)


def local_song(song_id, name, folder, file_name, ext, duration_s, update_time, artists="E2E"):
    """A song record of the local library as the page stores it (a file on disk). The
    stored queue comes back newest `update_time` first."""
    return {
        "id": song_id, "uid": "guest", "songName": name, "albumImg": "images/default_cover.png",
        "albumName": "", "artistNames": artists, "fileName": file_name, "path": folder, "size": 1,
        "audioFrom": "LOCAL_FILE_SYSTEM", "fileId": song_id, "fileExt": ext, "tags": ["local"],
        "duration": duration_s, "durationFmt": f"{duration_s // 60:02d}:{duration_s % 60:02d}",
        "createTime": 0, "updateTime": update_time, "hasMetadata": False, "topPick": -1, "playCount": 0,
    }


# Fills the play queue through the page's own queue controller (exposed to pages under
# WebDriver control) and waits until the library database holds it.
SEED_QUEUE = """
    const [songs, done] = arguments;
    const playback = window.__PLAYBACK__;
    if (!playback) throw new Error('no test hooks: build with ORVALIN_TEST_HOOKS=1 bash scripts/build.sh');
    playback.playlist.rebuild(songs);
    setTimeout(async () => {
      await playback.playlist.flush();
      done((await playback.storedQueue()).map((s) => s.songName));
    }, 100);
"""


class WebDriverError(RuntimeError):
    pass


class AppSession:
    """The app started by WebKitWebDriver in automation mode, with its own
    HOME and its own D-Bus session bus (and its own Xvfb when no DISPLAY)."""

    def __init__(self, name, extra_args=(), session_timeout=60, home=None, session_bus=True):
        """`home`: an existing HOME to reuse (a later run of the same user); the
        caller removes it. `session_bus` False: the bus address leads nowhere, as on a
        machine without a desktop session."""
        self.name = name
        self.session_bus = session_bus
        self.extra_args = list(extra_args)
        self.session_timeout = session_timeout
        self.work = tempfile.mkdtemp(prefix=f"orvalin-e2e-{name}-")
        self.home = home or os.path.join(self.work, "home")
        self.env = None
        self._procs = []
        self.driver = None
        self.session_id = None
        self.base = None

    # -- environment -------------------------------------------------------
    def _start_display_and_bus(self):
        env = {k: v for k, v in os.environ.items() if not k.startswith("XDG_") and k != "DBUS_SESSION_BUS_ADDRESS"}
        run_dir = os.path.join(self.work, "run")
        os.makedirs(run_dir, mode=0o700)
        os.makedirs(self.home, exist_ok=True)
        env.update(HOME=self.home, XDG_RUNTIME_DIR=run_dir, NO_AT_BRIDGE="1", ORVALIN_SECRET_BACKEND="file",
                   ORVALIN_AUTOMATION="1")
        if not env.get("DISPLAY"):
            r, w = os.pipe()
            xvfb = subprocess.Popen(
                ["Xvfb", "-displayfd", str(w), "-screen", "0", "1280x800x24", "-nolisten", "tcp"],
                pass_fds=(w,), stderr=subprocess.DEVNULL,
            )
            os.close(w)
            self._procs.append(xvfb)
            with os.fdopen(r) as f:
                env["DISPLAY"] = ":" + f.readline().strip()
        bus = os.path.join(self.work, "bus")
        if not self.session_bus:
            env["DBUS_SESSION_BUS_ADDRESS"] = f"unix:path={bus}"
            self.env = env
            return
        dbus = subprocess.Popen(
            ["dbus-daemon", "--session", "--nofork", "--nopidfile", f"--address=unix:path={bus}"],
            env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
        )
        self._procs.append(dbus)
        wait_until(lambda: os.path.exists(bus), 10, 0.05, "the session bus")
        env["DBUS_SESSION_BUS_ADDRESS"] = f"unix:path={bus}"
        self.env = env

    # -- WebDriver -----------------------------------------------------------
    def _request(self, method, path, body=None, timeout=30):
        data = None if body is None else json.dumps(body).encode()
        req = urllib.request.Request(self.base + path, data=data, method=method,
                                     headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(req, timeout=timeout) as resp:
                return json.loads(resp.read() or b"{}").get("value")
        except urllib.error.HTTPError as e:
            detail = e.read().decode(errors="replace")
            raise WebDriverError(f"{method} {path}: {e.code} {detail}") from None

    def start(self):
        os.makedirs(ARTIFACTS, exist_ok=True)
        self._start_display_and_bus()
        wrapper = os.path.join(self.work, "orvalin-wrapper.sh")
        # The wrapper records the app's exit status, which the driver does not report.
        with open(wrapper, "w") as f:
            f.write('#!/bin/sh\n"$ORVALIN_E2E_BIN" "$@"\necho $? > "$ORVALIN_E2E_STATUS"\n')
        os.chmod(wrapper, 0o755)
        self.status_file = os.path.join(self.work, "exit-status")
        self.env.update(ORVALIN_E2E_BIN=app_binary(), ORVALIN_E2E_STATUS=self.status_file)
        port = free_port()
        self.driver_log = open(os.path.join(self.work, "webdriver.log"), "w")
        self.driver = subprocess.Popen(["WebKitWebDriver", f"--port={port}"], env=self.env,
                                       stdout=self.driver_log, stderr=subprocess.STDOUT)
        self._procs.append(self.driver)
        self.base = f"http://127.0.0.1:{port}"

        def ready():
            try:
                self._request("GET", "/status", timeout=2)
                return True
            except (OSError, WebDriverError):
                return False

        wait_until(ready, 15, 0.1, "WebKitWebDriver")
        caps = {"capabilities": {"alwaysMatch": {
            "browserName": APP_NAME,
            "webkitgtk:browserOptions": {"binary": wrapper, "args": ["--automation"] + self.extra_args},
        }}}
        value = self._request("POST", "/session", caps, timeout=self.session_timeout)
        self.session_id = value["sessionId"]
        return self

    def __enter__(self):
        try:
            return self.start()
        except BaseException:
            self.stop()
            raise

    def __exit__(self, *exc):
        self.stop()

    # -- the app -----------------------------------------------------------
    @property
    def app_pid(self):
        wrappers = children_of(self.driver.pid) if self.driver else []
        for w in wrappers:
            for c in children_of(w):
                if process_name(c) == "orvalin":
                    return c
        return None

    def app_alive(self):
        pid = self.app_pid
        return pid is not None and alive(pid)

    def exit_status(self, timeout=15):
        def read():
            try:
                with open(self.status_file) as f:
                    text = f.read().strip()
                    return text if text else None
            except OSError:
                return None

        return int(wait_until(read, timeout, 0.1, "the app's exit"))

    def execute_async(self, script, args=(), timeout=30):
        return self._request("POST", f"/session/{self.session_id}/execute/async",
                             {"script": script, "args": list(args)}, timeout=timeout)

    def execute(self, script, args=()):
        return self._request("POST", f"/session/{self.session_id}/execute/sync",
                             {"script": script, "args": list(args)})

    def show_main(self):
        """Ends the splash and waits until the page in "main" is usable: the player bar is
        built once the library has opened."""
        self.invoke("loading_complete")
        wait_until(lambda: self.is_visible("main"), 10, what="main to show")
        self.find('[data-testid="play-pause"]', timeout=15)

    def invoke(self, cmd, args=None, timeout=30):
        """Calls the host through the page's bridge; returns {"ok", "value"|"error"}."""
        script = """
            const [cmd, args, done] = arguments;
            window.__ORVALIN__.invoke(cmd, args)
              .then((value) => done({ok: true, value}), (error) => done({ok: false, error}));
        """
        return self.execute_async(script, [cmd, args or {}], timeout=timeout)

    def fire(self, cmd, args=None):
        """Calls the host without waiting for the answer (for calls that end the app)."""
        # Delayed so that this script has answered before the app ends.
        self.execute("const [c, a] = arguments; setTimeout(() => window.__ORVALIN__.invoke(c, a).catch(() => {}), 300);",
                     [cmd, args or {}])

    # -- the page as a user drives it -------------------------------------------
    ELEMENT_KEY = "element-6066-11e4-a52e-4f735466cecf"

    def find(self, css, timeout=10):
        """The first element matching `css`, waiting for it up to `timeout` s."""
        def lookup():
            try:
                return self._request("POST", f"/session/{self.session_id}/element",
                                     {"using": "css selector", "value": css})[self.ELEMENT_KEY]
            except WebDriverError:
                return None

        return wait_until(lookup, timeout, 0.1, f"element {css}")

    def click(self, css, timeout=10):
        self._request("POST", f"/session/{self.session_id}/element/{self.find(css, timeout)}/click", {})

    def text(self, css):
        """textContent of the first match (also of elements scrolled out of view), or None."""
        return self.execute("const e = document.querySelector(arguments[0]); return e && e.textContent;", [css])

    def perform(self, *sources):
        """W3C actions (pointer and key input sources), released afterwards."""
        path = f"/session/{self.session_id}/actions"
        self._request("POST", path, {"actions": list(sources)})
        self._request("DELETE", path)

    def click_at(self, css, fraction_x, double=False):
        """A left click at `fraction_x` (0..1) of the element's width, mid height."""
        element = self.find(css)
        width = self.execute("return arguments[0].getBoundingClientRect().width;",
                             [{self.ELEMENT_KEY: element}])
        # An element origin puts (0, 0) at the element's centre.
        x = int(width * (fraction_x - 0.5))
        press = [{"type": "pointerDown", "button": 0}, {"type": "pointerUp", "button": 0}]
        self.perform({"type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"},
                      "actions": [{"type": "pointerMove", "duration": 0, "origin": {self.ELEMENT_KEY: element},
                                   "x": x, "y": 0}] + press * (2 if double else 1)})

    def press_key(self, key):
        """One key press on whatever has the focus (" " is the space bar)."""
        self.perform({"type": "key", "id": "keyboard",
                      "actions": [{"type": "keyDown", "value": key}, {"type": "keyUp", "value": key}]})

    def element(self, css, timeout=10):
        """A WebDriver element reference for `css`, for actions and scripts."""
        return {self.ELEMENT_KEY: self.find(css, timeout)}

    def hover(self, css):
        """Moves the pointer over the middle of the element."""
        self.perform({"type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"},
                      "actions": [{"type": "pointerMove", "duration": 0, "origin": self.element(css), "x": 0, "y": 0}]})

    def send_keys(self, css, text):
        """Types `text` into the element (it takes the focus first)."""
        self._request("POST", f"/session/{self.session_id}/element/{self.find(css)}/value", {"text": text})

    def drag(self, source_css, target_css, dy=0):
        """Presses on `source_css`, moves in small steps to `dy` px from the middle of
        `target_css` and lets go: the pointer events a drag-sort list follows (big jumps
        skip the rows it checks on the way)."""
        source, target = self.element(source_css), self.element(target_css)
        middle = "const r = arguments[0].getBoundingClientRect(); return r.top + r.height / 2;"
        distance = self.execute(middle, [target]) + dy - self.execute(middle, [source])
        steps = max(1, int(abs(distance) // 6))
        moves = [{"type": "pointerMove", "duration": 0, "origin": source, "x": 0, "y": 0},
                 {"type": "pointerDown", "button": 0}, {"type": "pause", "duration": 100}]
        moves += [{"type": "pointerMove", "duration": 50, "origin": source, "x": 0, "y": int(distance * i / steps)}
                  for i in range(1, steps + 1)]
        moves += [{"type": "pause", "duration": 300}, {"type": "pointerUp", "button": 0}]
        self.perform({"type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"}, "actions": moves})

    # -- native windows (xdotool) ---------------------------------------------------
    def xdotool(self, *args, check=False):
        return subprocess.run(["xdotool", *args], env=self.env, capture_output=True, text=True, check=check,
                              timeout=60).stdout

    def native_dialog(self, role="GtkFileChooserDialog"):
        """The X window id of a shown GTK dialog of that role, or None."""
        for wid in self.xdotool("search", "--onlyvisible", "--name", "").split():
            prop = subprocess.run(["xprop", "-id", wid, "WM_WINDOW_ROLE"], env=self.env, capture_output=True,
                                  text=True, timeout=10).stdout
            if f'"{role}"' in prop:
                return wid
        return None

    def pick_folder(self, path, timeout=20):
        """Chooses `path` in the host's GTK folder chooser as a user does with the keyboard:
        Home (the recent-files view it opens on offers nothing to choose), Ctrl+L, the path
        pasted from the clipboard, Enter. Pasted rather than typed: the location field
        completes names while one types, and keys arriving during a completion land in the
        wrong place. The completion left after the pasted path is deleted before Enter."""
        wait_until(self.native_dialog, timeout, 0.1, "the folder chooser")
        clip = subprocess.Popen(["xclip", "-quiet", "-selection", "clipboard"], env=self.env,
                                stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            clip.stdin.write(path.encode())
            clip.stdin.close()
            for _ in range(3):
                for key in ("alt+Home", "ctrl+l", "ctrl+a", "BackSpace", "ctrl+v", "Delete", "Return"):
                    self.xdotool("key", key)
                    time.sleep(0.4)
                try:
                    wait_until(lambda: not self.native_dialog(), 5, 0.1, "the folder chooser to close")
                    return
                except TimeoutError:
                    pass
            raise TimeoutError(f"the folder chooser did not take {path}")
        finally:
            clip.terminate()
            clip.wait()

    def window_id(self, min_width=800):
        """The X window id of the shown main window (the splash window is smaller)."""
        for wid in self.xdotool("search", "--onlyvisible", "--name", f"^{APP_NAME}$").split():
            geometry = self.xdotool("getwindowgeometry", "--shell", wid)
            fields = dict(line.split("=", 1) for line in geometry.split())
            if int(fields.get("WIDTH", 0)) >= min_width:
                return wid
        return None

    def right_click(self, css):
        """A real right click (X pointer and button) in the middle of the element, as a
        user makes it: the page's handler runs, and whatever the host opens sees a real
        pointer position and no pending event."""
        box = self.execute("const r = document.querySelector(arguments[0]).getBoundingClientRect();"
                           "return [r.left + r.width / 2, r.top + r.height / 2];", [css])
        wid = wait_until(self.window_id, 10, 0.1, "the main window")
        self.xdotool("mousemove", "--window", wid, str(int(box[0])), str(int(box[1])), check=True)
        self.xdotool("click", "3", check=True)

    def native_menus(self):
        """X window ids of the pop-up menus shown now: mapped children of the root window
        (menus are override-redirect, so they are the root's own) typed as menus."""
        tree = subprocess.run(["xwininfo", "-root", "-children"], env=self.env, capture_output=True, text=True,
                              timeout=10).stdout
        found = []
        for wid in re.findall(r"^\s+(0x[0-9a-f]+)", tree, re.M):
            kind = subprocess.run(["xprop", "-id", wid, "_NET_WM_WINDOW_TYPE"], env=self.env, capture_output=True,
                                  text=True, timeout=10).stdout
            if "_NET_WM_WINDOW_TYPE_POPUP_MENU" not in kind and "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU" not in kind:
                continue
            state = subprocess.run(["xwininfo", "-id", wid], env=self.env, capture_output=True, text=True,
                                   timeout=10).stdout
            if "IsViewable" in state:
                found.append(wid)
        return found

    def is_visible(self, label):
        r = self.invoke("plugin:window|is_visible", {"label": label})
        if not r["ok"]:
            raise WebDriverError(f"is_visible failed: {r}")
        return r["value"]

    def screenshot(self, label):
        path = os.path.join(ARTIFACTS, f"{self.name}-{label}.png")
        try:
            data = self._request("GET", f"/session/{self.session_id}/screenshot", timeout=15)
            with open(path, "wb") as f:
                f.write(base64.b64decode(data))
        except (OSError, WebDriverError, TypeError):
            subprocess.run(["import", "-window", "root", path], env=self.env, timeout=15,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return path

    def screenshot_display(self, label):
        """The whole X display, native windows (dialogs) included."""
        path = os.path.join(ARTIFACTS, f"{self.name}-{label}.png")
        subprocess.run(["import", "-window", "root", path], env=self.env, timeout=15,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return path

    def log_file(self):
        return os.path.join(self.home, ".local/share/app.orvalin/logs/Orvalin.log")

    def log_lines(self):
        try:
            with open(self.log_file(), encoding="utf-8") as f:
                return f.read().splitlines()
        except OSError:
            return []

    def launch_again(self, *args, timeout=20):
        """A second launch of the app in the same session; returns its exit status."""
        proc = subprocess.run([app_binary(), *args], env=self.env, timeout=timeout,
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        return proc.returncode, proc.stdout.decode(errors="replace")

    def stop(self):
        if self.session_id:
            try:
                self._request("DELETE", f"/session/{self.session_id}", timeout=10)
            except (OSError, WebDriverError):
                pass
            self.session_id = None
        pid = self.app_pid
        if pid and alive(pid):
            os.kill(pid, signal.SIGTERM)
            try:
                wait_until(lambda: not alive(pid), 10, 0.1, "the app to end")
            except TimeoutError:
                os.kill(pid, signal.SIGKILL)
        for proc in reversed(self._procs):
            # Services the bus started for us (accessibility bus) go with it.
            for child in children_of(proc.pid):
                try:
                    os.kill(child, signal.SIGTERM)
                except OSError:
                    pass
            if proc.poll() is None:
                proc.terminate()
                try:
                    proc.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    proc.kill()
                    proc.wait()
        self._procs = []
        if getattr(self, "driver_log", None):
            self.driver_log.close()
        if os.environ.get("ORVALIN_E2E_KEEP") != "1":
            shutil.rmtree(self.work, ignore_errors=True)
