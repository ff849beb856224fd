#!/usr/bin/env bash
# Makes the audio fixtures of the engine tests in folder $1 (made once per run).
set -euo pipefail
out=$1
mkdir -p "$out"
script=$(readlink -f "$0")
cd "$out"
# Made again whenever this script changes, so a reused build folder gets new fixtures.
cmp -s done "$script" && exit 0
find . -mindepth 1 -delete
q=(-loglevel error -y)
sox -n -r 44100 -c 2 sine.wav synth 3 sine 440 vol 0.5
sox -n -r 44100 -c 2 long.wav synth 8 sine 440 vol 0.5
sox -n -r 44100 -c 2 short.wav synth 1.2 sine 440 vol 0.5
ffmpeg "${q[@]}" -i sine.wav -c:a libmp3lame sine.mp3
ffmpeg "${q[@]}" -i sine.wav sine.flac
ffmpeg "${q[@]}" -i sine.wav -c:a aac -b:a 128k sine.m4a
ffmpeg "${q[@]}" -i long.wav long.flac
# Written to a pipe, the FLAC header never learns the length.
ffmpeg "${q[@]}" -i sine.wav -f flac - >nolength.flac
# A tone with a known level for checking what reaches the sink.
sox -n -r 44100 -c 2 tone.wav synth 4 sine 1000 vol 0.5
# Cut inside the header: the m4a index comes at the end of the file.
head -c 4000 sine.m4a >truncated.m4a
head -c 30 sine.wav >truncated.wav
head -c 200000 /dev/urandom >random.mp3
# Headerless samples: a general probe would take them for some exotic format.
sox sine.wav -t raw raw.pcm
printf 'not audio at all\n' >text.flac
: >empty.mp3
# A format outside the supported set.
ffmpeg "${q[@]}" -i sine.wav -c:a libvorbis sine.ogg
# One MP3 stream whose format changes midway: 1 s of 44.1 kHz stereo, then 1 s of
# 22.05 kHz mono.
sox -n -r 44100 -c 2 part1.wav synth 1 sine 440 vol 0.5
sox -n -r 22050 -c 1 part2.wav synth 1 sine 440 vol 0.5
ffmpeg "${q[@]}" -i part1.wav -c:a libmp3lame part1.mp3
ffmpeg "${q[@]}" -i part2.wav -c:a libmp3lame part2.mp3
cat part1.mp3 part2.mp3 >changing.mp3
# WAV headers no real file has: 569,988,642 Hz; 200 channels.
cp sine.wav huge-rate.wav
printf '\x22\x33\xf9\x21' | dd of=huge-rate.wav bs=1 seek=24 conv=notrunc status=none
cp sine.wav many-channels.wav
printf '\xc8\x00' | dd of=many-channels.wav bs=1 seek=22 conv=notrunc status=none
cp "$script" done
