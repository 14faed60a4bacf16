#!/usr/bin/env python3
"""Writes a pack of COUNT picture entries that all point at one stored progressive JPEG.

    make_shared_jpeg_pack.py PACK JPEG [COUNT]

JPEG is a file made beforehand, e.g. by ImageMagick:
    convert -size 8192x8192 xc:gray -interlace JPEG big.jpg
A one-colour 8192 x 8192 picture stores in a few kilobytes, but decodes into hundreds of
megabytes: a small pack whose conversion to PNG (`zrk extract --png`) takes a lot of memory
per worker. The records share one body, as a game pack's duplicates do.
"""
import struct
import sys
import zlib

path, jpeg = sys.argv[1], sys.argv[2]
count = int(sys.argv[3]) if len(sys.argv) > 3 else 16
data = open(jpeg, "rb").read()
stream = zlib.compress(data, 6)
directory_end = 54 + 304 * count
records = b""
for i in range(count):
    name = b"..\\data\\ui\\big%02d.jpg" % i
    record = name.ljust(260, b"\0") + struct.pack("<iii", directory_end, len(stream), len(data))
    records += record.ljust(304, b"\0")
with open(path, "wb") as f:
    f.write(bytes(50) + struct.pack("<i", count) + records + stream)
print("%s: %d entries sharing one body of %d stored bytes (%d unpacked)" %
      (path, count, len(stream), len(data)))
