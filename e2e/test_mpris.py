"""The desktop's media controls (MPRIS) in the real app: playerctl and gdbus on the app's
private session bus drive the page and the engine, and see what the page plays."""

import os
import queue
import shutil
import subprocess
import tempfile
import threading
import unittest

from orvalin_e2e import SEED_QUEUE, AppSession, local_song, wait_until
from test_page_playback import SILENCE_RMS, SONG_S, SOUND_RMS, make_tone, playing_icon, seconds_shown, sink_rms

BUS_NAME = "org.mpris.MediaPlayer2.orvalin"
PATH = "/org/mpris/MediaPlayer2"
PLAYER = "org.mpris.MediaPlayer2.Player"


class Bus:
    """playerctl and gdbus against the app's session bus."""

    def __init__(self, app):
        self.env = app.env

    def playerctl(self, *args):
        proc = subprocess.run(["playerctl", "-p", "orvalin", *args], env=self.env, capture_output=True,
                              text=True, timeout=20)
        return proc.stdout.strip() if proc.returncode == 0 else None

    def call(self, method, *args):
        """(ok, output) of one `gdbus call`."""
        proc = subprocess.run(["gdbus", "call", "--session", "--dest", BUS_NAME, "--object-path", PATH,
                               "--method", method, *args], env=self.env, capture_output=True, text=True,
                              timeout=20)
        return proc.returncode == 0, (proc.stdout + proc.stderr).strip()

    def send(self, method, *args):
        """(ok, output) of one `dbus-send`: unlike gdbus it does not check the arguments
        against the interface, so wrongly typed ones reach the app."""
        proc = subprocess.run(["dbus-send", "--session", "--print-reply", f"--dest={BUS_NAME}", PATH, method, *args],
                              env=self.env, capture_output=True, text=True, timeout=20)
        return proc.returncode == 0, (proc.stdout + proc.stderr).strip()

    def get(self, prop, iface=PLAYER):
        ok, out = self.call("org.freedesktop.DBus.Properties.Get", iface, prop)
        return out if ok else None

    def position_s(self):
        return float(self.playerctl("position") or "nan")


def follow(bus, *args):
    """`playerctl --follow` in the background: its lines arrive on a queue."""
    proc = subprocess.Popen(["playerctl", "-p", "orvalin", "--follow", *args], env=bus.env,
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    lines = queue.Queue()
    threading.Thread(target=lambda: [lines.put(line.strip()) for line in proc.stdout], daemon=True).start()
    return proc, lines


def next_line(lines, wanted, timeout=10):
    """Waits for a line equal to `wanted`; lines before it are skipped."""
    while True:
        line = lines.get(timeout=timeout)
        if line == wanted:
            return line


def watch_notifications(env):
    """dbus-monitor on the session bus, keeping desktop notifications' method calls."""
    proc = subprocess.Popen(["dbus-monitor", "--session", "interface='org.freedesktop.Notifications'"], env=env,
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    lines = queue.Queue()
    threading.Thread(target=lambda: [lines.put(line.strip()) for line in proc.stdout], daemon=True).start()
    return proc, lines


def drain(lines):
    out = []
    while not lines.empty():
        out.append(lines.get())
    return out


def page_volume(app):
    return app.execute("return window.__PLAYBACK__.player.player.volume;")


def shown_title(app):
    return app.text('[data-testid="player-title"]').strip()


@unittest.skipUnless(os.environ.get("PULSE_SERVER"), "needs the PulseAudio null sink (scripts/lib/services.sh)")
class MediaControls(unittest.TestCase):
    def setUp(self):
        self.music = tempfile.mkdtemp(prefix="orvalin-e2e-mpris-")
        self.addCleanup(shutil.rmtree, self.music, True)
        make_tone(os.path.join(self.music, "tone-a.flac"), 440)
        make_tone(os.path.join(self.music, "tone-b.flac"), 660)
        self.songs = [local_song("local:e2e-mpris-a", "Tone A", self.music, "tone-a", "flac", SONG_S, 2000,
                                 artists="Ann"),
                      local_song("local:e2e-mpris-b", "Tone B", self.music, "tone-b", "flac", SONG_S, 1999,
                                 artists="Bob")]
        self.songs[0]["albumName"] = "First Album"

    def start(self, app):
        app.show_main()
        bus = Bus(app)
        wait_until(lambda: "orvalin" in (bus.playerctl("-l") or "").split(), 10, what="the player on the bus")
        return bus

    def test_playerctl_drives_the_page_and_sees_what_it_plays(self):
        with AppSession("mpris") as app:
            bus = self.start(app)
            self.assertEqual(bus.playerctl("status"), "Stopped")
            self.assertEqual(bus.get("Identity", "org.mpris.MediaPlayer2"), "(<'Orvalin'>,)")
            self.assertEqual(bus.get("DesktopEntry", "org.mpris.MediaPlayer2"), "(<'orvalin'>,)")

            # Before anything has played, controls are ignored.
            for cmd in (["play"], ["next"], ["position", "3"]):
                bus.playerctl(*cmd)
            self.assertEqual(bus.playerctl("status"), "Stopped")
            self.assertEqual(shown_title(app), "未在播放")

            self.assertEqual(app.execute_async(SEED_QUEUE, [self.songs]), ["Tone A", "Tone B"])
            monitor, notices = watch_notifications(app.env)
            self.addCleanup(monitor.wait, 10)
            self.addCleanup(monitor.terminate)
            app.execute("window.__PLAYBACK__.player.playWithIdx(0);")
            wait_until(lambda: bus.playerctl("status") == "Playing", 15, what="Playing on the bus")
            wait_until(lambda: bus.playerctl("metadata", "--format",
                                             "{{title}}|{{artist}}|{{album}}|{{mpris:length}}")
                       == f"Tone A|Ann|First Album|{SONG_S * 1_000_000}", 10, what="the song's metadata")
            # The window title follows the song.
            wait_until(lambda: app.xdotool("search", "--name", "^Tone A - Ann$").strip(), 10,
                       what="the window title")

            # The page pauses: PropertiesChanged reaches a follower; the bus pauses and resumes the page.
            proc, lines = follow(bus, "status")
            try:
                next_line(lines, "Playing")
                app.press_key(" ")
                next_line(lines, "Paused")
                wait_until(lambda: not playing_icon(app), 5, what="the page to pause")
                bus.playerctl("play-pause")
                next_line(lines, "Playing")
                wait_until(lambda: playing_icon(app), 5, what="the page to play again")
                bus.playerctl("play-pause")
                next_line(lines, "Paused")
                wait_until(lambda: not playing_icon(app), 5, what="the page to pause from the bus")
                # What the sink already holds drains, then silence.
                wait_until(lambda: sink_rms(0.5) < SILENCE_RMS, 5, what="silence while paused from the bus")
                bus.playerctl("play")
                next_line(lines, "Playing")
            finally:
                proc.terminate()
                proc.wait(timeout=10)
            full = sink_rms()
            self.assertGreater(full, SOUND_RMS, "sound while playing")

            # Position: the page's progress moves there, and the bus reads it back.
            bus.playerctl("position", "5")
            wait_until(lambda: 5 <= seconds_shown(app) <= 7, 5, what="the page at 0:05")
            self.assertTrue(4.9 <= bus.position_s() <= 7.5, bus.position_s())

            # Volume: the page's volume and the sink's level follow.
            bus.playerctl("volume", "0.3")
            wait_until(lambda: page_volume(app) == 30, 5, what="the page's volume")
            self.assertEqual(bus.get("Volume"), "(<0.29999999999999999>,)")
            # The engine's buffer still holds some audio at the old volume: wait for the new level.
            levels = []
            wait_until(lambda: levels.append(sink_rms(0.5)) or levels[-1] < full * 0.45, 10,
                       what=f"the quieter sink (full {full}, then {levels})")
            self.assertGreater(levels[-1], full * 0.15, f"{levels} against {full}")

            # Loop and shuffle switch the page's play mode.
            bus.playerctl("loop", "Track")
            app.find('[data-testid="play-mode"] .icon-MingcuteRepeatOneLine', timeout=5)
            bus.playerctl("shuffle", "On")
            app.find('[data-testid="play-mode"] .icon-MingcuteShuffle2Line', timeout=5)
            self.assertEqual(bus.playerctl("loop"), "Playlist")
            bus.playerctl("shuffle", "Off")
            app.find('[data-testid="play-mode"] .icon-MingcuteRepeatLine', timeout=5)

            # No notice for the first song: the setting is off until the user turns it on.
            self.assertFalse([line for line in drain(notices) if "Tone A" in line])
            app.click('[data-testid="settings-link"]')
            app.click('[data-testid="notify-track-change"]')
            wait_until(lambda: app.execute(
                "return document.querySelector('[data-testid=\"notify-track-change\"] input').checked;"), 5,
                what="the notification switch")

            # Next and previous; the next song is announced on the desktop.
            bus.playerctl("next")
            wait_until(lambda: shown_title(app) == "Tone B", 10, what="the next song")
            seen = []
            wait_until(lambda: seen.extend(drain(notices)) or ('string "Tone B"' in seen and 'string "Bob"' in seen),
                       10, what="the notification of Tone B")
            wait_until(lambda: bus.playerctl("metadata", "title") == "Tone B", 10, what="Tone B on the bus")
            bus.playerctl("previous")
            wait_until(lambda: shown_title(app) == "Tone A", 10, what="the previous song")
            # Really playing (a pause while the song still loads is ignored, as on the page).
            wait_until(lambda: app.invoke("status")["value"]["play_status"] == "PLAYING"
                       and 1 <= seconds_shown(app) <= 5, 10, what="Tone A to play")
            app.screenshot("driven-from-the-bus")

            self.malformed_calls_are_refused_or_ignored(app, bus)

            # Raise shows the hidden window; Quit ends the program as the tray's "退出" does.
            app.invoke("plugin:window|hide", {"label": "main"})
            wait_until(lambda: not app.is_visible("main"), 5, what="main to hide")
            self.assertTrue(bus.call("org.mpris.MediaPlayer2.Raise")[0])
            wait_until(lambda: app.is_visible("main"), 5, what="Raise to show main")
            self.assertTrue(bus.call("org.mpris.MediaPlayer2.Quit")[0])
            self.assertEqual(app.exit_status(), 0)

    def malformed_calls_are_refused_or_ignored(self, app, bus):
        track = f"/app/orvalin/track/local_3ae2e_2dmpris_2da"
        self.assertEqual(bus.playerctl("metadata", "mpris:trackid"), f"'{track}'")
        bus.playerctl("pause")  # positions stay put while paused
        wait_until(lambda: bus.playerctl("status") == "Paused", 5, what="the pause")
        bus.playerctl("position", "4")
        wait_until(lambda: seconds_shown(app) == 4, 5, what="the page at 0:04")

        table = [
            # (method and arguments, error the caller gets or None when ignored quietly)
            (["send", f"{PLAYER}.Seek", "string:ten"], "InvalidArgs"),
            (["send", f"{PLAYER}.Seek"], "InvalidArgs"),
            (["send", f"{PLAYER}.SetPosition", "string:not-a-path", "int64:1000000"], "InvalidArgs"),
            (["send", "org.freedesktop.DBus.Properties.Set", f"string:{PLAYER}", "string:Volume",
              "variant:string:loud"], "InvalidArgs"),
            ([f"{PLAYER}.SetPosition", "/app/orvalin/track/other", "1000000"], None),
            ([f"{PLAYER}.SetPosition", "--", track, "-1"], None),
            ([f"{PLAYER}.SetPosition", track, "9223372036854775807"], None),
            ([f"{PLAYER}.Seek", "--", "-9223372036854775808"], None),  # back to 0:00
            ([f"{PLAYER}.OpenUri", "file:///etc/passwd"], "NotSupported"),
            ([f"{PLAYER}.Rewind"], "UnknownMethod"),
            (["org.freedesktop.DBus.Properties.Set", PLAYER, "Volume", "<5.0>"], None),
            (["org.freedesktop.DBus.Properties.Set", PLAYER, "LoopStatus", "<'Forever'>"], "InvalidArgs"),
            (["org.freedesktop.DBus.Properties.Set", PLAYER, "Rate", "<4.0>"], None),
            (["org.freedesktop.DBus.Properties.Set", PLAYER, "Metadata", "<@a{sv} {}>"], "is not writable"),
            (["org.freedesktop.DBus.Properties.Set", PLAYER, "Position", "<int64 0>"], "is not writable"),
            (["org.freedesktop.DBus.Properties.Get", PLAYER, "Lyrics"], "No such property"),
        ]
        for args, error in table:
            ok, out = bus.send(*args[1:]) if args[0] == "send" else bus.call(*args)
            with self.subTest(call=" ".join(args)):
                if error:
                    self.assertFalse(ok, out)
                    self.assertIn(error, out)
                else:
                    self.assertTrue(ok, out)
                self.assertTrue(app.app_alive())
        # The quiet ones: only the seek to the start and the clamped volume took effect.
        wait_until(lambda: seconds_shown(app) == 0, 5, what="the seek back to the start")
        wait_until(lambda: page_volume(app) == 100, 5, what="the volume clamped to 1")
        self.assertEqual(bus.get("Rate"), "(<1.0>,)")
        self.assertEqual(bus.playerctl("loop"), "Playlist")
        self.assertEqual(shown_title(app), "Tone A")
        # A seek past the end moves on to the next song, as the MPRIS rules ask.
        ok, out = bus.call(f"{PLAYER}.Seek", "9223372036854775807")
        self.assertTrue(ok, out)
        wait_until(lambda: shown_title(app) == "Tone B", 10, what="the next song after a seek past the end")


if __name__ == "__main__":
    unittest.main(verbosity=2)


class WithoutSessionBus(unittest.TestCase):
    def test_the_program_runs_without_media_controls_and_says_so_once(self):
        app = AppSession("mpris-no-bus", session_bus=False).start()
        self.addCleanup(app.stop)
        wait_until(lambda: app.is_visible("main"), 40, what="main to show")
        app.find('[data-testid="play-pause"]', timeout=15)
        self.assertTrue(app.app_alive())
        lines = wait_until(lambda: [l for l in app.log_lines() if "MPRIS" in l], 10, what="the MPRIS log line")
        self.assertEqual(len(lines), 1, lines)
        self.assertIn("没有会话总线", lines[0])
