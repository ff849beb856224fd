"""The null sink's monitor, recorded, to tell when sound first came out."""
import array
import os
import subprocess
import threading
import time

RATE, FRAME = 44100, 4  # s16le stereo on the monitor


class Recorder:
    """Records the sink's monitor and finds the first audible sample after a moment."""

    def __init__(self):
        self.proc = subprocess.Popen(["parec", "-d", "ci_null.monitor", "--format=s16le", "--rate=44100",
                                      "--channels=2", "--latency-msec=10"], stdout=subprocess.PIPE)
        self.data = bytearray()
        self.started = None
        threading.Thread(target=self._read, daemon=True).start()
        while self.started is None:
            time.sleep(0.01)

    def _read(self):
        first = self.proc.stdout.read(FRAME * 64)
        self.started = time.monotonic() - len(first) / FRAME / RATE
        self.data += first
        while True:
            chunk = self.proc.stdout.read1(8192)
            if not chunk:
                return
            self.data += chunk

    def first_sound_after(self, t0, timeout=15):
        deadline = time.monotonic() + timeout
        start_frame = max(0, int((t0 - self.started) * RATE))
        while time.monotonic() < deadline:
            samples = array.array("h", bytes(self.data[start_frame * FRAME:len(self.data) // FRAME * FRAME]))
            for i in range(0, len(samples), 2):
                if abs(samples[i]) > 1000:
                    return self.started + (start_frame + i // 2) / RATE - t0
            time.sleep(0.05)
        return None

    def stop(self):
        self.proc.terminate()
        self.proc.wait()


def noise_flac(path, target_bytes):
    # Loud white noise barely compresses (over 90 kB per second), so its length sets the size.
    seconds = target_bytes // 90000 + 1
    subprocess.run(["sox", "-V1", "-n", "-r", "44100", "-c", "2", "-b", "16", path, "synth", str(seconds),
                    "whitenoise", "vol", "0.9"], check=True)
    with open(path, "r+b") as f:  # trim or keep: only the first target_bytes are served
        f.truncate(min(os.path.getsize(path), target_bytes))
    return os.path.getsize(path)


def mpv(url, recorder):
    t0 = time.monotonic()
    proc = subprocess.Popen(["mpv", "--no-video", "--ao=alsa", "--no-config", "--really-quiet", url],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    to_sound = recorder.first_sound_after(t0)
    proc.terminate()
    proc.wait(timeout=10)
    return to_sound
