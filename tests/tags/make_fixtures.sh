#!/usr/bin/env bash
# Makes the tagged files of the tag tests in folder $1 (once per build folder).
# ffmpeg writes the ordinary tags; what it cannot write (USLT lyrics, GBK bytes in
# Latin-1 fields, a 50 MB picture, damaged frames) is put together by id3.py.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=$1
mkdir -p "$out"
script=$(readlink -f "$0")
cd "$out"
# Made again whenever this script changes, so a reused build folder gets new fixtures.
cmp -s done "$script" && exit 0
find . -mindepth 1 -delete
q=(-loglevel error -y)
sox -n -r 44100 -c 2 tone.wav synth 2 sine 440 vol 0.5
convert -size 48x48 xc:red cover.png
convert -size 48x48 xc:blue cover.jpg
cover=(-i cover.jpg -map 0 -map 1 -c:v copy -disposition:v attached_pic)
tags=(-metadata title="晴天" -metadata artist="周杰伦" -metadata album="叶惠美"
  -metadata album_artist="周杰伦" -metadata track=3/10 -metadata date=2003)

ffmpeg "${q[@]}" -i tone.wav "${cover[@]}" -c:a libmp3lame -id3v2_version 3 "${tags[@]}" v23.mp3
ffmpeg "${q[@]}" -i tone.wav "${cover[@]}" -c:a libmp3lame -id3v2_version 4 "${tags[@]}" v24.mp3
ffmpeg "${q[@]}" -i tone.wav -i cover.png -map 0 -map 1 -c:v copy -disposition:v attached_pic -c:a flac \
  -metadata title="Blue in Green" -metadata artist="Miles Davis" -metadata album="Kind of Blue" \
  -metadata tracknumber=3 -metadata date=1959-08-17 -metadata LYRICS="[00:01.00]so blue" tagged.flac
ffmpeg "${q[@]}" -i tone.wav "${cover[@]}" -c:a aac -b:a 96k \
  -metadata title="夜曲" -metadata artist="周杰伦" -metadata album="十一月的萧邦" -metadata track=1 \
  -metadata date=2005 -metadata lyrics="[00:01.00]一群嗜血的蚂蚁" tagged.m4a
# The same picture in a second file: the cover cache keeps one copy.
ffmpeg "${q[@]}" -i tone.wav "${cover[@]}" -c:a libmp3lame -id3v2_version 3 -metadata title="同一封面" same_cover.mp3
ffmpeg "${q[@]}" -i tone.wav -c:a libmp3lame -id3v2_version 0 -map_metadata -1 bare.mp3
# An ID3v2 tag that names only the encoder, as many rippers leave beside an ID3v1 tag.
ffmpeg "${q[@]}" -i tone.wav -c:a libmp3lame encoder_only.mp3
cp tone.wav notag.wav
cp bare.mp3 notag.mp3

python3 "$here/id3.py" uslt bare.mp3 uslt.mp3
python3 "$here/id3.py" gbk-v2 bare.mp3 gbk_v2.mp3
python3 "$here/id3.py" gbk-v1 encoder_only.mp3 gbk_v1.mp3
python3 "$here/id3.py" latin1-v1 bare.mp3 latin1_v1.mp3
python3 "$here/id3.py" big-cover bare.mp3 big_cover.mp3
python3 "$here/id3.py" html-cover bare.mp3 html_cover.mp3
python3 "$here/id3.py" oversized-tag bare.mp3 oversized_tag.mp3

# Cut inside the tag, inside the picture, and the mp4 index that comes at the end.
head -c 20 v23.mp3 >cut_header.mp3
head -c 300 v23.mp3 >cut_picture.mp3
head -c 150 tagged.flac >cut.flac
head -c 3000 tagged.m4a >cut.m4a
head -c 100000 /dev/urandom >noise.mp3
: >empty.flac
printf 'not audio\n' >text.m4a
mkfifo fifo.mp3
cp "$script" done
