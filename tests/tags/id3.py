"""Builds ID3 tags byte by byte for what ffmpeg will not write.

usage: id3.py KIND AUDIO OUT   (OUT = tag + AUDIO, or AUDIO + ID3v1 block)
"""
import struct
import sys


def syncsafe(n):
    return bytes([(n >> 21) & 0x7F, (n >> 14) & 0x7F, (n >> 7) & 0x7F, n & 0x7F])


def frame_v23(fid, body):
    return fid.encode() + struct.pack(">I", len(body)) + b"\0\0" + body


def tag_v23(*frames, declared=None):
    body = b"".join(frames)
    return b"ID3\x03\x00\x00" + syncsafe(declared if declared is not None else len(body)) + body


def text_latin1(fid, raw):
    # Encoding byte 0 says Latin-1, whatever the bytes really are.
    return frame_v23(fid, b"\x00" + raw)


def text_utf16(fid, s):
    return frame_v23(fid, b"\x01" + s.encode("utf-16"))


def uslt(lyrics):
    return frame_v23("USLT", b"\x01" + b"chi" + "".encode("utf-16") + b"\0\0" + lyrics.encode("utf-16"))


def apic(picture, mime=b"image/jpeg"):
    return frame_v23("APIC", b"\x00" + mime + b"\0" + b"\x03" + b"\0" + picture)


def id3v1(title, artist, album, year=b"2001"):
    pad = lambda b, n: b[:n].ljust(n, b"\0")
    return b"TAG" + pad(title, 30) + pad(artist, 30) + pad(album, 30) + pad(year, 4) + pad(b"", 30) + b"\xff"


def main(kind, audio_path, out_path):
    audio = open(audio_path, "rb").read()
    before, after = b"", b""
    if kind == "uslt":
        before = tag_v23(
            text_utf16("TIT2", "稻香"),
            text_utf16("TPE1", "周杰伦"),
            uslt("[00:01.00]对这个世界如果你有太多的抱怨\n[00:05.00]跌倒了就不敢继续往前走"),
        )
    elif kind == "gbk-v2":
        before = tag_v23(
            text_latin1("TIT2", "七里香".encode("gbk")),
            text_latin1("TPE1", "周杰伦".encode("gbk")),
            text_latin1("TALB", "七里香".encode("gbk")),
            text_latin1("TRCK", b"1"),
        )
    elif kind == "gbk-v1":
        after = id3v1("东风破".encode("gbk"), "周杰伦".encode("gbk"), "叶惠美".encode("gbk"), b"2003")
    elif kind == "latin1-v1":
        after = id3v1("Kickstart My Heart".encode("latin-1"), "Mötley Crüe".encode("latin-1"),
                      "Dr. Feelgood".encode("latin-1"), b"1989")
    elif kind == "big-cover":
        picture = b"\xff\xd8\xff\xe0" + b"\0" * (50 * 1024 * 1024)
        before = tag_v23(text_utf16("TIT2", "Huge Cover"), apic(picture))
    elif kind == "html-cover":
        before = tag_v23(text_utf16("TIT2", "Not A Picture"), apic(b"<html><body>404</body></html>"))
    elif kind == "oversized-tag":
        # The header claims far more bytes than the file holds.
        before = tag_v23(text_utf16("TIT2", "Claims Too Much"), declared=200 * 1024 * 1024)
    else:
        raise SystemExit(f"unknown kind {kind}")
    open(out_path, "wb").write(before + audio + after)


if __name__ == "__main__":
    main(*sys.argv[1:])
