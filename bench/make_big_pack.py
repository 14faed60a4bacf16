#!/usr/bin/env python3
"""Writes a pack with COUNT entries (default 1,000,000) for the open/list benchmarks.

Names look like the game's (..\\data\\<folder>\\<file>.<ext>, some with Chinese folders);
every entry shares one small body, so the file is mostly directory: COUNT x 304 bytes.
"""
import struct
import sys
import zlib

count = int(sys.argv[2]) if len(sys.argv) > 2 else 1_000_000
path = sys.argv[1]
content = b"[cfg]\r\nvalue=1\r\n"
body = zlib.compress(content, 6)
folders = ["ui", "sound", "map", "npc", "item", "effect", "界面", "地图"]
exts = ["png", "dds", "ini", "xml", "ogg", "tga", "txt"]
directory_end = 54 + count * 304
with open(path, "wb") as f:
    f.write(b"\0" * 50 + struct.pack("<i", count))
    chunk = []
    for i in range(count):
        folder = folders[i % len(folders)]
        name = f"..\\data\\{folder}\\sub{i % 997:03d}\\file_{i:07d}.{exts[i % len(exts)]}"
        raw = name.encode("gbk")
        chunk.append(raw + b"\0" * (260 - len(raw)) +
                     struct.pack("<iii", directory_end, len(body), len(content)) + b"\0" * 32)
        if len(chunk) == 65536:
            f.write(b"".join(chunk))
            chunk = []
    f.write(b"".join(chunk))
    f.write(body)
