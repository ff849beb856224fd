"""What every cloud-drive end-to-end test checks once its songs are scanned and queued in
name order ("A First.wav" 40 s, then "B Second.flac"): the first streams with sound, the
second is pre-cached 20 s in and plays from its cache file without a second download, the
first replays from the cache file its stream left; and no credential lands in a plain file.

A test class mixes this in and provides `row(name)` (the song row's selector),
`downloads(name)` (GETs the drive served for it), `cache_file(name)`, `work` (with the
audio under work/music) and `home`."""

import os

from orvalin_e2e import wait_until
from test_page_playback import SOUND_RMS, playing_icon, seconds_shown, sink_rms

DATA = ".local/share/app.orvalin"


class DrivePlaybackChecks:
    def stream_precache_replay(self, app):
        # Play the first song: streamed from its download address, sound on the sink.
        app.click_at(self.row("A First.wav"), 0.5, double=True)
        wait_until(lambda: playing_icon(app), 30, what="the drive song to play")
        self.assertGreater(sink_rms(), SOUND_RMS, "sound from the stream")
        self.assertEqual(self.downloads("A First.wav"), 1)
        self.assertFalse(os.path.exists(self.cache_file("B Second.flac")))

        # 20 s in, the next song is pre-cached into its cache file, whole.
        wait_until(lambda: seconds_shown(app) >= 20, 40, what="20 s of playback")
        second = os.path.getsize(os.path.join(self.work, "music/second.flac"))
        wait_until(lambda: os.path.exists(self.cache_file("B Second.flac"))
                   and os.path.getsize(self.cache_file("B Second.flac")) == second, 30, what="the pre-cached file")
        self.assertEqual(self.downloads("B Second.flac"), 1)
        # The stream has completed by now: its own cache file is whole too.
        wait_until(lambda: os.path.exists(self.cache_file("A First.wav")), 20, what="the streamed cache file")

        # Next plays from the cache: sound, and no second download.
        app.click('[data-testid="next"]')
        wait_until(lambda: app.text('[data-testid="player-title"]').strip() == "B Second", 10, what="the next song")
        wait_until(lambda: playing_icon(app) and seconds_shown(app) >= 1, 20, what="the cached song to play")
        self.assertGreater(sink_rms(), SOUND_RMS, "sound from the cache file")
        self.assertEqual(self.downloads("B Second.flac"), 1)

        # Back to the first song: its cache file from the stream plays, no second download.
        app.click_at(self.row("A First.wav"), 0.5, double=True)
        wait_until(lambda: app.text('[data-testid="player-title"]').strip() == "A First"
                   and playing_icon(app), 20, what="the first song again")
        self.assertEqual(self.downloads("A First.wav"), 1)

    def assert_no_plain_credentials(self, secrets):
        """None of `secrets` is in a plain file of the app (the secret store's own file aside)."""
        self.assertTrue(secrets)
        data = os.path.join(self.home, DATA)
        for folder, _, names in os.walk(data):
            # Audio files, the web view's own storage and the secret store are not plain text files.
            if {"caches", "webview"} & set(os.path.relpath(folder, data).split(os.sep)):
                continue
            for name in names:
                if name == "secrets.json":
                    continue
                path = os.path.join(folder, name)
                with open(path, "rb") as f:
                    body = f.read()
                for s in secrets:
                    self.assertNotIn(s.encode(), body, f"{path} holds a credential")
