#!/usr/bin/env python3
"""Writes a benchmark corpus as a folder of ordinary files.

    make_corpus.py mixed DIR   about 20,000 files, 500 MB, game-like: 40% image-like binary
                               (zlib ratio about 0.5), 30% ini/xml/text (about 0.33), 30%
                               already-compressed data (about 1.0), in a few hundred folders
    make_corpus.py tiny DIR    200,000 files of 100-600 bytes

The content is made from a fixed seed, so every run writes the same corpus. Bulk bytes come
from slices of pools made once, so the generator is limited by the disk, not by Python.
"""
import os
import random
import sys

rng = random.Random(20261215)

WORDS = ("name value scale width height texture sound effect level item npc map quest "
         "speed color alpha offset frame count enable disable true false left right top "
         "bottom model anim idle walk run attack skill buff target range damage").split()


def text_pool(size):
    """ini/xml-like lines; deflate takes them to about a third."""
    out = []
    total = 0
    while total < size:
        kind = rng.random()
        if kind < 0.4:
            line = "%s_%s=%d\r\n" % (rng.choice(WORDS), rng.choice(WORDS), rng.randrange(100000))
        elif kind < 0.8:
            line = '<%s %s="%d" %s="%s%d"/>\r\n' % (
                rng.choice(WORDS), rng.choice(WORDS), rng.randrange(10000), rng.choice(WORDS),
                rng.choice(WORDS), rng.randrange(1000))
        else:
            line = "[%s%d]\r\n" % (rng.choice(WORDS), rng.randrange(1000))
        out.append(line)
        total += len(line)
    return "".join(out).encode()[:size]


def image_pool(size):
    """Random bytes of 16 values each, like low-colour pixels: deflate halves them."""
    table = bytes(0x40 + (i & 0x0F) for i in range(256))
    return os.urandom(size).translate(table)


def folders(count, depth_roots):
    """A tree of nested folder names below a few top-level ones."""
    out = []
    for i in range(count):
        root = depth_roots[i % len(depth_roots)]
        out.append("%s/sub%02d/set%03d" % (root, i % 17, i) if i % 3 else "%s/grp%03d" % (root, i))
    return out


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def mixed(base):
    pool_size = 8 << 20
    pools = {"image": image_pool(pool_size), "text": text_pool(pool_size),
             "packed": os.urandom(pool_size)}
    exts = {"image": ["dds", "tga", "png"], "text": ["ini", "xml", "txt"],
            "packed": ["ogg", "mp3", "jpg"]}
    dirs = folders(300, ["data/ui", "data/map", "data/npc", "data/item", "data/effect",
                         "sound", "music", "config", "界面/图标"])
    for d in dirs:
        os.makedirs(os.path.join(base, d), exist_ok=True)
    count = 20000
    budget = {"image": 200e6, "text": 150e6, "packed": 150e6}
    share = {"image": 0.4, "text": 0.3, "packed": 0.3}
    n = 0
    for kind in ("image", "text", "packed"):
        files = int(count * share[kind])
        mean = budget[kind] / files
        sizes = [rng.lognormvariate(0, 1.0) for _ in range(files)]
        scale = budget[kind] / sum(sizes)
        pool = pools[kind]
        for s in sizes:
            size = max(16, min(int(s * scale), pool_size - 1))
            start = rng.randrange(0, pool_size - size)
            d = dirs[n % len(dirs)]
            name = "%s_%05d.%s" % (kind, n, exts[kind][n % 3])
            write(os.path.join(base, d, name), pool[start:start + size])
            n += 1
        del mean


def tiny(base):
    pool = text_pool(4 << 20)
    dirs = folders(400, ["data/cfg", "data/str", "data/npc", "data/quest", "脚本"])
    for d in dirs:
        os.makedirs(os.path.join(base, d), exist_ok=True)
    for n in range(200000):
        size = rng.randrange(100, 601)
        start = rng.randrange(0, len(pool) - size)
        d = dirs[n % len(dirs)]
        write(os.path.join(base, d, "t%06d.ini" % n), pool[start:start + size])


if __name__ == "__main__":
    if len(sys.argv) != 3 or sys.argv[1] not in ("mixed", "tiny"):
        sys.exit(__doc__)
    os.makedirs(sys.argv[2], exist_ok=True)
    {"mixed": mixed, "tiny": tiny}[sys.argv[1]](sys.argv[2])
