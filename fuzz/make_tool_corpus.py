#!/usr/bin/env python3
"""Writes the seed corpora of the tools' fuzz targets from the tools' tests:
driver texts, order lines, settings files, trace files, front desk requests.
Run it from anywhere; it rewrites fuzz/corpus/<target>/seed-* of those targets."""
import os

HERE = os.path.dirname(os.path.abspath(__file__))


def write(target: str, name: str, data: bytes) -> None:
    directory = os.path.join(HERE, "corpus", target)
    os.makedirs(directory, exist_ok=True)
    with open(os.path.join(directory, "seed-" + name), "wb") as f:
        f.write(data)


def win1250() -> None:
    write("win1250", "wake-up-sent", b"Poslano je: Bu\xf0enje za 101 u 06:30")
    write("win1250", "accents", b"Poni\x9atavanje, du\x9eine, po\xe8etak \x8a\x8e\xc8\xd0")
    write("win1250", "undefined", b"a\x81b\x83c\x88d\x90e\x98f")
    write("win1250", "long", b"\x9a" * 1000)
    write("win1250", "every-byte", bytes(range(1, 256)))
    write("win1250", "empty", b"")


def order_line() -> None:
    lines = {
        "class": b"class 101 31", "class-spaced": b"  CLASS\t7 A  ", "wake": b"wake 1205 06:30",
        "wake-cr": b"wake 12 6:05\r", "cancel": b"cancel 101 23:59", "comment": b"# wake 101 06:30",
        "unknown": b"ring 101 06:30", "short": b"wake 101", "extra": b"class 101 31 extra",
        "bad-extension": b"wake 10a 06:30", "long-extension": b"wake 12345 06:30", "hour-24": b"wake 101 24:00",
        "minute-60": b"cancel 101 06:60", "no-colon": b"wake 101 0630", "negative": b"wake 101 -6:30",
        "class-long": b"class 101 123", "class-quote": b"class 101 ';", "nul": b"wake 101\x00 06:30",
    }
    for name, line in lines.items():
        write("order_line", name, line)


if __name__ == "__main__":
    win1250()
    order_line()
