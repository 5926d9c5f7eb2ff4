#!/usr/bin/env python3
"""Writes benchmark packets: many messages of one text size, or one message with a huge text."""
import argparse
import struct
import sys

LINE = b"The quick brown fox jumps over the lazy dog; 0123456789 abcdefghijklmnopqrstuvwxyz ABCDEFG\r"


def header():
    h = bytearray(58)
    struct.pack_into("<HHHH", h, 0, 1, 2, 1992, 7)
    struct.pack_into("<H", h, 18, 2)
    struct.pack_into("<HH", h, 20, 100, 200)
    h[24] = 0x1A
    h[25] = 1
    return bytes(h)


def message_head():
    fixed = struct.pack("<HHHHHHH", 2, 1, 2, 100, 200, 0x0101, 5)
    return fixed + b"02 Jul 92  22:12:02\0" + b"Sysop\0" + b"Joe User\0" + b"Benchmark\0"


def text_of(size):
    reps = size // len(LINE) + 1
    return (LINE * reps)[:size]


def main():
    p = argparse.ArgumentParser()
    p.add_argument("out")
    p.add_argument("--total-mib", type=int, required=True)
    p.add_argument("--text-kib", type=int, default=4, help="text size per message; 0: one message")
    a = p.parse_args()
    total = a.total_mib << 20
    with open(a.out, "wb") as f:
        f.write(header())
        if a.text_kib == 0:
            f.write(message_head())
            block = text_of(1 << 20)
            left = total - 58 - len(message_head()) - 3
            while left > 0:
                n = min(left, len(block))
                f.write(block[:n])
                left -= n
            f.write(b"\0\0\0")
        else:
            msg = message_head() + text_of(a.text_kib << 10) + b"\0"
            count = max(1, (total - 60) // len(msg))  # a small packet of one message for 0 MiB
            batch = msg * 256
            while count >= 256:
                f.write(batch)
                count -= 256
            f.write(msg * count)
            f.write(b"\0\0")


if __name__ == "__main__":
    sys.exit(main())
