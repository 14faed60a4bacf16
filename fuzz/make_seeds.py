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
write("pack_reader", "control-names", pack([(b"..\\h\\ctl\x01\x07\x1b[2J\n\r.txt", b"x"),
                                     (b"..\\100%.txt\x7f", b"y")]))
# A count whose directory reaches past the 2 GiB offset range: refused before any memory is
# reserved for it.
write("pack_reader", "regression-huge-count", b"\0" * 50 + struct.pack("<i", 0x7FFFFFFF))


def fnv1a(data, h=0xcbf29ce484222325):
    for b in data:
        h = ((h ^ b) * 0x100000001b3) & 0xFFFFFFFFFFFFFFFF
    return h


def with_journal(old, patches):
    """A pack left by a writer killed after its journal was whole: patches are (offset, bytes)."""
    body = b"".join(data for _, data in patches)
    heads = b"".join(struct.pack("<QQ", offset, len(data)) for offset, data in patches)
    trailer = b"ZRKJRNL1" + struct.pack("<QQ", len(old), len(patches))
    return old + body + heads + trailer + struct.pack("<Q", fnv1a(trailer, fnv1a(body + heads)))


# A removal that a killed writer left as a journal: readers lay it over the directory.
three = pack([(b"..\\a.txt", b"a"), (b"..\\b.txt", b"b"), (b"..\\c.txt", b"c")])
write("pack_reader", "unfinished-removal",
      with_journal(three, [(50, struct.pack("<i", 2)), (54 + 304, three[54 + 2 * 304:54 + 3 * 304])]))
write("payload_codec", "container", struct.pack("<Ii", 0x033E0F0D, 11) + zlib.compress(b"hello world"))
write("payload_codec", "text", b"[section]\r\nkey=value\r\n" * 4)
write("payload_codec", "stream-with-size", struct.pack("<i", 300) + zlib.compress(bytes(300)))


def gbk(s):
    return s.encode("gbk")


# ini_file: "section \0 key \0 value \0 text"
windows_ini = gbk("; 配置文件\r\n[目录]\r\n安装目录=D:\\游戏\\Vellmar\r\n保存目录 = E:\\导出 \r\n"
                  "\r\n[配置]\r\n预览图片=0\r\n试听音效=\"1\"\r\n[Other]\r\nKey=x=y\r\n")
write("ini_file", "windows-file", gbk("目录\0保存目录\0F:\\新\0") + windows_ini)
write("ini_file", "new-section", gbk("配置\0补丁密钥\0abc\0") + windows_ini)
write("ini_file", "lf-only-no-final-break", b"Other\0Key\0z\0[other]\nkey = 1\n[x]\nk=2")
write("ini_file", "bom-and-quotes", gbk("目录\0安装目录\0'q'\0") + b"\xef\xbb\xbf" +
      gbk("[目录]\r\n安装目录=\"C:\\v\"\r\n"))
write("ini_file", "empty", b"s\0k\0v\0")

# registry_file: "key \0 value \0 text"; the whole input is also read as user.reg
reg_head = (b"WINE REGISTRY Version 2\n;; All keys relative to \\\\User\\\\S-1-5-21-0-0-0-1000\n\n"
            b"#arch=win32\n\n")
write("registry_file", "plain", reg_head +
      b"[Software\\\\Kestrix\\\\VellmarClient] 1700000000\n#time=1d9c\n"
      b"\"VellmarPath\"=\"C:\\\\Games\\\\Vellmar\"\n")
write("registry_file", "expandable", reg_head +
      b"[Software\\\\Kestrix\\\\VellmarClient] 1700000000\n"
      b"\"VellmarPath\"=str(2):\"%HOME%\\\\V\\x6e\\x00\"\n\"Other\"=dword:00000001\n")
write("registry_file", "escapes", b"Software\\Kestrix\\VellmarClient\0VellmarPath\0" + reg_head +
      b"[Software\\\\Kestrix\\\\VellmarClient] 1\n"
      b"\"VellmarPath\"=\"D:\\\\\\x6e38\\x620f\\xd83d\\xde00\\\"q\\\"\\n\"\n")
write("registry_file", "round-trip-ascii", b"[k]\0v\0C:\\Program Files\\Vellmar \"x\"")

# patch_reader: first byte odd = a plain index text that the harness enciphers; the files
# made by `zrk patch` (even first byte) are kept as they are in the corpus.
write("patch_reader", "plain-two-lines", b"\x41" + gbk("..\\数据\\a.ini|0|12|20\r\n") +
      b"..\\b.png|12|40|100\r\n")
write("patch_reader", "plain-bad-numbers", b"\x21..\\a|+1|0x10|-5\r\n..\\b|1|2\r\n")
write("patch_reader", "plain-bar-in-name", b"\x81" + gbk("..\\丨|0|0|0\r\n") + b"..\\\x81|\x7c|1|1|1\r\n")


def bmp24(width, height, pixel):
    """A 24-bit bitmap, rows bottom first and padded to four bytes, every pixel `pixel` (BGR)."""
    stride = (width * 3 + 3) & ~3
    rows = (pixel * width + b"\0" * (stride - width * 3)) * height
    info = struct.pack("<iiiHHiiiiii", 40, width, height, 1, 24, 0, len(rows), 0, 0, 0, 0)
    return b"BM" + struct.pack("<iHHi", 54 + len(rows), 0, 0, 54) + info + rows


write("bmp_jpg_decoder", "plain24.bmp", bmp24(3, 2, b"\x10\x80\xf0"))
write("bmp_jpg_decoder", "jfif-header", b"\xff\xd8\xff\xe0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00\xff\xd9")
