"""A real Apache httpd with mod_dav on a free loopback port, for end-to-end tests: the
folder `open` is served without authentication at /dav, the folder `secure` with Basic
authentication at /secure. The same set-up the host's WebDAV tests use."""

import os
import pwd
import shutil
import socket
import subprocess
import tempfile
import time

from orvalin_e2e import free_port

MODULES = "/usr/lib/apache2/modules"
USER, PASSWORD = "orvalin", "dav-secret"


def _worker_user():
    if os.geteuid() != 0:
        return None
    for name in ("www-data", "nobody"):
        try:
            return pwd.getpwnam(name)
        except KeyError:
            continue
    return None


class ApacheDav:
    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="orvalin-e2e-dav-")
        os.chmod(self.dir, 0o755)
        self.docs = os.path.join(self.dir, "docs")
        self.open_root = os.path.join(self.docs, "dav")
        self.secure_root = os.path.join(self.docs, "secure")
        os.makedirs(self.open_root)
        os.makedirs(self.secure_root)
        subprocess.run(["htpasswd", "-bcB", os.path.join(self.dir, "users"), USER, PASSWORD],
                       check=True, capture_output=True, timeout=30)
        self.proc = None
        self.port = 0

    def start(self):
        """Starts httpd once the trees are filled (their owner becomes the worker user)."""
        d = self.dir
        user = _worker_user()
        for attempt in range(3):
            self.port = free_port()
            conf = [f"ServerRoot {d}", "ServerName 127.0.0.1", f"Listen 127.0.0.1:{self.port}",
                    f"PidFile {d}/httpd.pid", f"ErrorLog {d}/error.log", "LogLevel warn",
                    f"DefaultRuntimeDir {d}", f"DavLockDB {d}/davlock",
                    "StartServers 1", "ServerLimit 1", "ThreadsPerChild 8", "MaxRequestWorkers 8"]
            if user:
                conf += [f"User {user.pw_name}", f"Group #{user.pw_gid}"]
            for m in ("mpm_event", "authz_core", "authn_core", "authn_file", "authz_user", "auth_basic", "mime",
                      "dav", "dav_fs"):
                conf.append(f"LoadModule {m}_module {MODULES}/mod_{m}.so")
            with open(os.path.join(d, "mime.types"), "w") as f:
                f.write("audio/mpeg mp3\naudio/flac flac\naudio/wav wav\n")
            conf += [f"TypesConfig {d}/mime.types", f"DocumentRoot {d}/docs",
                     f"<Directory {d}/docs>", "  Dav On", "  Require all granted", "</Directory>",
                     f"<Directory {d}/docs/secure>", "  AuthType Basic", '  AuthName "orvalin e2e"',
                     f"  AuthUserFile {d}/users", "  Require valid-user", "</Directory>"]
            with open(os.path.join(d, "httpd.conf"), "w") as f:
                f.write("\n".join(conf) + "\n")
            if user:
                for root, dirs, files in os.walk(d):
                    for n in [root] + [os.path.join(root, x) for x in dirs + files]:
                        os.lchown(n, user.pw_uid, user.pw_gid)
            with open(os.path.join(d, "httpd.out"), "ab") as out:
                self.proc = subprocess.Popen(["apache2", "-f", os.path.join(d, "httpd.conf"), "-DFOREGROUND"],
                                             stdout=out, stderr=out, start_new_session=True)
            deadline = time.time() + 15
            while time.time() < deadline and self.proc.poll() is None:
                try:
                    socket.create_connection(("127.0.0.1", self.port), timeout=1).close()
                    return self
                except OSError:
                    time.sleep(0.05)
            self.stop()
        raise RuntimeError("Apache httpd did not start")

    def stop(self):
        if self.proc and self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                os.killpg(self.proc.pid, 9)
                self.proc.wait()
        self.proc = None

    def close(self):
        self.stop()
        shutil.rmtree(self.dir, ignore_errors=True)
