#!/usr/bin/env python3
"""Writes a pack of about SIZE_MB megabytes (default 300) of which DEAD percent (default 30)
are bytes no entry uses, as months of replaces leave them: each live body is followed by a
dead one. Bodies are stored zlib streams of incompressible bytes, so the sizes are exact.

    make_dead_pack.py PACK [SIZE_MB] [DEAD]
"""
import os
import random
import struct
import sys
import zlib

path = sys.argv[1]
size = int(sys.argv[2]) * 1_000_000 if len(sys.argv) > 2 else 300_000_000
dead = int(sys.argv[3]) / 100 if len(sys.argv) > 3 else 0.30
count = 2000
rng = random.Random(20261216)
pool = rng.randbytes(4_000_000)
live_each = int(size * (1 - dead) / count)
dead_each = int(size * dead / count)

directory_end = 54 + count * 304
records, chunks = [], []
offset = directory_end
for i in range(count):
    start = rng.randrange(len(pool) - live_each)
    raw = pool[start:start + live_each - 11]  # level 0 adds 11 bytes of framing here
    body = zlib.compress(raw, 0)
    name = f"..\\data\\tex\\t{i:05d}.dds".encode()
    records.append(name + b"\0" * (260 - len(name)) +
                   struct.pack("<iii", offset, len(body), len(raw)) + b"\0" * 32)
    chunks.append(body)
    offset += len(body)
    chunks.append(b"\xdd" * dead_each)
    offset += dead_each
with open(path + ".tmp", "wb") as f:
    f.write(b"\0" * 50 + struct.pack("<i", count))
    f.write(b"".join(records))
    for c in chunks:
        f.write(c)
os.replace(path + ".tmp", path)
