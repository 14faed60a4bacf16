#!/usr/bin/env python3
"""Writes the small seed corpora of the fuzz targets into fuzz/corpus/<target>/."""
import os
import struct
import zlib

here = os.path.dirname(os.path.abspath(__file__))


def pack(entries, junk=b""):
    """entries: (gbk name bytes, content bytes or None for a spoilt body)."""
    count = len(entries)
    end = 54 + count * 304
    records, bodies = [], b""
    for name, content in entries:
        if content is None:
            stored, size = b"\xa5" * 40, 100
        else:
            stored = zlib.compress(content, 6) if content else b""
            size = len(content)
        records.append(name + b"\0" * (260 - len(name)) +
                       struct.pack("<iii", end + len(bodies), len(stored), size) + b"\0" * 32)
        bodies += stored
    return b"\0" * 50 + struct.pack("<i", count) + b"".join(records) + bodies + junk


def write(target, name, data):
    d = os.path.join(here, "corpus", target)
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, name), "wb") as f:
        f.write(data)


write("pack_reader", "two-entries", pack([(b"..\\data\\a.ini", b"a=1\r\n"),
                                   (b"..\\data\\ui\\b.png", bytes(range(200)))]))
write("pack_reader", "gbk-name", pack([("..\\数据\\图.txt".encode("gbk"), b"gbk")]))
write("pack_reader", "bad-body", pack([(b"..\\bad.bin", None), (b"..\\empty.txt", b"")]))
write("pack_reader", "escaping-names", pack([(b"..\\..\\up.txt", b"x"), (b"\\abs", b"y"),
                                      (b"C:\\d.txt", b"z"), (b"..\\a\\\\b", b"w")]))
write("pack_reader", "empty", pack([]))
write("payload_codec", "container", struct.pack("<Ii", 0x033E0F0D, 11) + zlib.compress(b"hello world"))
write("payload_codec", "text", b"[section]\r\nkey=value\r\n" * 4)
write("payload_codec", "stream-with-size", struct.pack("<i", 300) + zlib.compress(bytes(300)))
