"""End-to-end test of playback in the real app with the real engine: two generated tones
in the queue, played into the PulseAudio null sink, driven with clicks and keys."""

import array
import math
import os
import shutil
import subprocess
import tempfile
import time
import unittest

from orvalin_e2e import SEED_QUEUE, AppSession, local_song, wait_until

SONG_S = 10
LYRICS = [(0.0, "第一行 line one"), (3.0, "第二行 line two"), (6.0, "第三行 line three")]
# Levels of the recorded sink: a tone at full volume is thousands, the keep-alive stream zeros.
SOUND_RMS = 500
SILENCE_RMS = 30


def make_tone(path, hz):
    subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                    f"sine=frequency={hz}:sample_rate=44100:duration={SONG_S}", "-ac", "2", path],
                   check=True, timeout=60)


def sink_rms(seconds=1.0):
    """RMS of what the null sink played during `seconds` (16-bit samples)."""
    rec = subprocess.Popen(["parec", "-d", "ci_null.monitor", "--raw", "--format=s16le",
                            "--rate=44100", "--channels=2"], stdout=subprocess.PIPE)
    time.sleep(seconds)
    rec.terminate()
    data, _ = rec.communicate(timeout=10)
    samples = array.array("h", data[: len(data) // 2 * 2])
    if not samples:
        return 0.0
    return math.sqrt(sum(s * s for s in samples) / len(samples))


def seconds_shown(app):
    minutes, seconds = app.text('[data-testid="time-current"]').split(":")
    return int(minutes) * 60 + int(seconds)


def playing_icon(app):
    return app.execute("return !!document.querySelector('[data-testid=\"play-pause\"] .icon-MingcutePauseFill');")


def play_from_queue_drawer(app):
    """Double-clicks the first row of the queue drawer as a user does, then closes the drawer."""
    app.click('[data-testid="queue"]')
    wait_until(lambda: app.execute(
        "const r = document.querySelector('[data-testid=\"queue-row\"]');"
        "return !!r && r.getBoundingClientRect().right <= innerWidth;"), 10, what="the drawer to slide in")
    app.click_at('[data-testid="queue-row"]', 0.5, double=True)
    app.press_key("\ue00c")  # Escape
    wait_until(lambda: not app.execute(
        "const d = document.querySelector('[data-testid=\"queue-drawer\"]');"
        "return !!d && d.getBoundingClientRect().width > 0 && d.offsetParent !== null;"), 10,
        what="the drawer to close")


@unittest.skipUnless(os.environ.get("PULSE_SERVER"), "needs the PulseAudio null sink (scripts/lib/services.sh)")
class Playback(unittest.TestCase):
    def setUp(self):
        self.music = tempfile.mkdtemp(prefix="orvalin-e2e-music-")
        self.addCleanup(shutil.rmtree, self.music, True)
        make_tone(os.path.join(self.music, "tone-a.flac"), 440)
        make_tone(os.path.join(self.music, "tone-b.mp3"), 660)
        with open(os.path.join(self.music, "tone-b.lrc"), "w", encoding="utf-8") as f:
            for at, text in LYRICS:
                f.write(f"[{int(at // 60):02d}:{at % 60:05.2f}]{text}\n")
        self.songs = [local_song("local:e2e-tone-a", "Tone A", self.music, "tone-a", "flac", SONG_S, 2000),
                      local_song("local:e2e-tone-b", "Tone B", self.music, "tone-b", "mp3", SONG_S, 1999)]

    def test_play_pause_seek_next_and_lyrics_with_the_real_engine(self):
        with AppSession("page-playback") as app:
            app.show_main()
            self.assertEqual(app.execute_async(SEED_QUEUE, [self.songs]), ["Tone A", "Tone B"])

            # Start the first song from the queue drawer, as a user does, then close the drawer.
            play_from_queue_drawer(app)
            wait_until(lambda: playing_icon(app), 15, what="the song to play")
            self.assertEqual(app.text('[data-testid="player-title"]').strip(), "Tone A")
            self.assertEqual(app.text('[data-testid="time-total"]'), f"0:{SONG_S:02d}")

            # The progress moves, and the sink gets sound.
            wait_until(lambda: seconds_shown(app) >= 1, 10, what="the progress text to move")
            played = app.execute("return parseFloat(document.querySelector('[data-testid=\"progress-played\"]').style.width);")
            self.assertGreater(played, 0)
            self.assertGreater(sink_rms(), SOUND_RMS, "sound while playing")
            app.screenshot("playing")

            # Space pauses: the time stands still and the sink is silent; space again resumes.
            app.press_key(" ")
            wait_until(lambda: not playing_icon(app), 5, what="the pause")
            time.sleep(0.5)  # what the sink already holds drains
            paused_at = app.text('[data-testid="time-current"]')
            self.assertLess(sink_rms(), SILENCE_RMS, "silence while paused")
            self.assertEqual(app.text('[data-testid="time-current"]'), paused_at)
            app.press_key(" ")
            wait_until(lambda: playing_icon(app), 5, what="playing again")

            # A click at 70 % of the bar seeks there.
            before = seconds_shown(app)
            self.assertLess(before, 6)
            app.click_at('[data-testid="progress-bar"]', 0.7)
            wait_until(lambda: 6 <= seconds_shown(app) <= 9, 5, what="the seek to 0:07")
            app.screenshot("seeked")

            # Next: the second song starts from its beginning.
            app.click('[data-testid="next"]')
            wait_until(lambda: app.text('[data-testid="player-title"]').strip() == "Tone B", 10,
                       what="the next song")
            wait_until(lambda: playing_icon(app) and seconds_shown(app) <= 2, 10, what="the next song to play")

            # The lyric overlay highlights the line of the current time, line after line.
            app.click('[data-testid="lyric-toggle"]')
            wait_until(lambda: app.execute(
                "return document.querySelectorAll('[data-testid=\"lyric-line\"]').length;") == len(LYRICS),
                10, what="the lyric lines")
            # On a loaded machine the overlay may first show after the first line has passed:
            # every line from the one shown first on must light up in turn.
            seen, first = set(), None

            def due():
                return {text for at, text in LYRICS if first is None or at >= first}

            deadline = time.monotonic() + SONG_S
            while (first is None or seen != due()) and time.monotonic() < deadline:
                # One snapshot of the DOM: time, title and highlighted line come from one render.
                title, shown, active = app.execute(
                    "const q = (css) => document.querySelector(css);"
                    "const a = q('[data-testid=\"lyric-line\"].active');"
                    "return [q('[data-testid=\"player-title\"]').textContent.trim(),"
                    " q('[data-testid=\"time-current\"]').textContent, a && a.textContent.trim()];")
                if title != "Tone B" and first is not None:
                    break  # the song has ended and the queue moved on
                t = int(shown.split(":")[0]) * 60 + int(shown.split(":")[1])
                start, expected = [(at, text) for at, text in LYRICS if at <= t][-1]
                self.assertEqual((title, active), ("Tone B", expected), f"at {shown}")
                first = start if first is None else first
                if active not in seen:
                    seen.add(active)
                    app.screenshot(f"lyric-{len(seen)}")
                time.sleep(0.2)
            self.assertEqual(seen, due())
            self.assertGreaterEqual(len(seen), 2, "the highlight moves from line to line")


if __name__ == "__main__":
    unittest.main(verbosity=2)
