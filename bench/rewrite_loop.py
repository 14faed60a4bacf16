#!/usr/bin/env python3
"""Rewrites one file over and over, as a game's settings writer does, and counts how it went.

    rewrite_loop.py FILE SECONDS [SIZE]

Each round opens FILE with O_TRUNC, writes SIZE bytes (default 12,288, a different first line
each round) and closes it, for SECONDS seconds (a round under way when they are up is
finished). A close is where a mount saves the file, so a failed close is a lost save. Prints
one line, the slowest open, write and close in seconds at its end:

    rounds=812 closes=812 failed_closes=3 failed_opens=0 failed_writes=0 errors=ESTALE:3
    slowest_open=0.002 slowest_write=0.001 slowest_close=0.350
"""
import collections
import errno
import os
import sys
import time


def main():
    if len(sys.argv) not in (3, 4):
        sys.exit(__doc__)
    path, seconds = sys.argv[1], float(sys.argv[2])
    size = int(sys.argv[3]) if len(sys.argv) == 4 else 12288
    filler = (b"key_%04d=value\n" * 1000)[:size]
    counts = collections.Counter()
    errors = collections.Counter()
    slowest = collections.Counter()

    def timed(step, call, *args):
        began = time.monotonic()
        try:
            return call(*args)
        finally:
            slowest[step] = max(slowest[step], time.monotonic() - began)

    end = time.monotonic() + seconds
    while time.monotonic() < end:
        counts["rounds"] += 1
        body = (b"round %d\n" % counts["rounds"] + filler)[:size]
        try:
            fd = timed("open", os.open, path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
        except OSError as e:
            counts["failed_opens"] += 1
            errors[errno.errorcode.get(e.errno, str(e.errno))] += 1
            continue
        try:
            timed("write", os.write, fd, body)
        except OSError as e:
            counts["failed_writes"] += 1
            errors[errno.errorcode.get(e.errno, str(e.errno))] += 1
        counts["closes"] += 1
        try:
            timed("close", os.close, fd)
        except OSError as e:
            counts["failed_closes"] += 1
            errors[errno.errorcode.get(e.errno, str(e.errno))] += 1
    print("rounds=%d closes=%d failed_closes=%d failed_opens=%d failed_writes=%d errors=%s "
          "slowest_open=%.3f slowest_write=%.3f slowest_close=%.3f" % (
              counts["rounds"], counts["closes"], counts["failed_closes"], counts["failed_opens"],
              counts["failed_writes"],
              ",".join("%s:%d" % kv for kv in sorted(errors.items())) or "none",
              slowest["open"], slowest["write"], slowest["close"]))


if __name__ == "__main__":
    main()
