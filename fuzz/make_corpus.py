#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets from the worked examples of the
protocol: report frames of every code, the refusals, commands of every kind.
Run it from anywhere; it rewrites fuzz/corpus/<target>/seed-*."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
STX, ETX, ACK, NAK = 0x02, 0x03, 0x06, 0x15
ESCAPE = 0xFE


def frame(body: bytes) -> bytes:
    bcc = ETX
    for b in body:
        bcc ^= b
    return bytes([STX]) + body + bytes([ETX, bcc])


def escaped(data: bytes) -> bytes:
    out = bytearray()
    for b in data:
        out += bytes([ESCAPE, ESCAPE]) if b == ESCAPE else bytes([b])
    return bytes(out)


READ_FAILS = bytes([ESCAPE, 0x00])
READ_STOP = bytes([ESCAPE, 0x01])


def body(code: str, payload: bytes) -> bytes:
    return code.encode() + b"00000" + payload


# Call record of 15 March 2024 14:05, from 101, 2 min 30 s, 3 pulses, to 021.
CALL = (b"240315 1405 101  00230 0003      " + b"021".ljust(24) + b" a")
assert len(CALL) == 59
CALL_NO_CHARGE = CALL[:17] + b"00000 0000" + CALL[27:]
CALL_CIL2 = CALL[:33] + b"012345678901234567890" + b"a" + b"  " + b" 7"


def wake_up(code: str, length: int = 87) -> bytes:
    payload = b"241231      1205" + b" " * 64 + b"0630 N"
    return body(code, payload.ljust(length)[:length])


REPORTS = {
    "00": body("00", CALL),
    "00-no-charge": body("00", CALL_NO_CHARGE),
    "00-cil2": body("00", CALL_CIL2),
    "00-shortest": body("00", CALL[:52]),
    "40": wake_up("40"),
    "41": wake_up("41"),
    "42": wake_up("42", 85),
    "43": b"43" + b"0" * 22,
    "44": b"44" + b"0" * 22,
    "50": body("50", b"0" * 80),
    "10": body("10", b"1" * 73),
    "45": body("45", b"4" * 20),
    "51": body("51", b"5" * 91),
}


def write(target: str, name: str, data: bytes) -> None:
    folder = os.path.join(HERE, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "seed-" + name), "wb") as f:
        f.write(data)


def reception() -> None:
    for name, b in REPORTS.items():
        write("reception", "report-" + name, bytes([0]) + escaped(b"t" + frame(b)))
    write("reception", "idle", bytes([0]) + b"T")
    write("reception", "traced-43", bytes([1]) + escaped(b"t" + frame(REPORTS["43"])))
    write("reception", "empty-body", bytes([0]) + b"t" + bytes([STX, ETX, ETX]))
    write("reception", "one-byte-body", bytes([0]) + b"t" + bytes([STX, 0x34, ETX, 0x37]))
    write("reception", "unknown-code", bytes([0]) + b"t" + frame(b"99" + b"0" * 30))
    write("reception", "00-one-short", bytes([0]) + b"t" + frame(REPORTS["00"][:58]))
    write("reception", "cut-after-30", bytes([0]) + b"t" + bytes([STX]) + (b"43" + b"0" * 28) + READ_FAILS)
    write("reception", "noise-before-stx", bytes([0]) + b"t" + b"\x06\x15xyz" + frame(REPORTS["44"]))
    wrong = bytearray(frame(REPORTS["43"]))
    wrong[-1] ^= 0x55
    write("reception", "wrong-bcc-then-right", bytes([0]) + b"t" + bytes(wrong) + b"t" + frame(REPORTS["43"]))
    write("reception", "long-body", bytes([0]) + escaped(b"t" + frame(b"51" + b"9" * 1100)))
    write("reception", "stop-in-frame", bytes([0]) + b"t" + bytes([STX]) + b"0012" + READ_STOP)
    write("reception", "no-memory", bytes([2]) + escaped(b"t" + frame(REPORTS["00"])))
    write("reception", "no-memory-payload", bytes([4]) + escaped(b"t" + frame(REPORTS["40"])))
    write("reception", "odd-answer", bytes([0]) + b"\x06")


def decoders() -> None:
    for name, b in REPORTS.items():
        write("decoders", "payload-" + name, bytes([0]) + b[:2] + b[7:])
    write("decoders", "refused-and-stop", bytes([7]) + b"00" + CALL)
    write("decoders", "month-13", bytes([0]) + b"00" + CALL[:2] + b"13" + CALL[4:])
    write("decoders", "midnight", bytes([0]) + b"00" + CALL[:7] + b"0010" + CALL[11:17] + b"02000" + CALL[22:])
    write("decoders", "hour-24", bytes([0]) + b"41" + wake_up("41")[7:][:80] + b"2400 N")
    write("decoders", "feb-29-2023", bytes([0]) + b"40" + b"230229" + wake_up("40")[13:])
    write("decoders", "empty", bytes([0]) + b"00")


# The run target's input: name choice, retryInterval, settings, exchange
# bytes, host answers. 0x05 answers a clean host: a write done, ShouldStop 0,
# no command (GetNextCommand -5), a report accepted.
CLEAN = bytes([0x05])


def run_input(name: int, retry: int, settings: int, exchange: bytes, answers: bytes) -> bytes:
    return bytes([name]) + struct.pack("<i", retry) + bytes([settings]) + struct.pack("<H", len(exchange)) + exchange + answers


def text(value: bytes) -> bytes:
    return bytes([len(value)]) + value


def command(code: int, extension: bytes, class_code: bytes = b"", hour: int = 6, minute: int = 30) -> bytes:
    # GetNextCommand: answer 0 (place), no clock move, pending 1, the code,
    # the texts, a valid wake-up time, attemptCount 0, lastAttemptTime left.
    return bytes([0, 0, 2, code]) + text(extension) + text(class_code) + bytes([0, hour, minute, 0, 0])


def run() -> None:
    padding = CLEAN * 600
    for name, b in REPORTS.items():
        write("run", "report-" + name, run_input(0, 30, 0, escaped(b"T" + b"t" + frame(b) + b"T"), padding))
    write("run", "cil2-call", run_input(1, 30, 0, escaped(b"t" + frame(REPORTS["00-cil2"])), padding))
    write("run", "traced-poll", run_input(0, 30, 1, escaped(b"t" + frame(REPORTS["43"])), padding))
    write("run", "silence", run_input(0, 30, 0, b"", CLEAN * 200))
    write("run", "midnight-trace", run_input(0, 30, 3, escaped(b"t" + frame(REPORTS["00"]) * 1), padding))
    # Commands: ShouldStop before the loop takes the first answer.
    for code, ext, cls, label in ((1, b"101", b"", "wake-up"), (0, b"101", b"31", "class"),
                                  (2, b"101", b"", "cancel"), (6, b"101", b"", "unknown")):
        answers = CLEAN + command(code, ext, cls) + padding
        write("run", "command-" + label, run_input(0, 30, 0, bytes([ACK, ACK]) + b"T", answers))
    answers = CLEAN + command(1, b"101") + padding
    write("run", "command-refused-by-exchange", run_input(0, 0, 0, bytes([ACK, NAK, ACK, NAK, ACK, ACK]), answers))
    write("run", "command-enq-refused", run_input(0, 0, 0, bytes([NAK, ACK, ACK]), answers))
    answers = CLEAN + command(1, b" 7", b"", 23, 59) + CLEAN * 3 + bytes([3, 0]) + padding
    write("run", "command-placed-again", run_input(0, 1, 0, bytes([ACK, NAK]) + b"TTTT" + bytes([ACK, ACK]), answers))
    answers = CLEAN + bytes([0, 0, 2, 0]) + bytes([0xFF, ord("9")]) + text(b"31") + bytes([0, 6, 30, 0, 0]) + padding
    write("run", "command-too-long", run_input(0, 30, 0, b"T", answers))
    answers = CLEAN + bytes([0, 0, 2, 1]) + text(b"101") + text(b"") + bytes([2, 0, 0]) + padding
    write("run", "command-nan-time", run_input(0, 30, 0, b"T", answers))
    write("run", "no-memory", run_input(0, 30, 8, escaped(b"t" + frame(REPORTS["00"])), padding))
    for label, bits in (("trace-unwritable", 0x41), ("trace-no-path", 0x81), ("trace-no-directory", 0xC1)):
        write("run", label, run_input(0, 30, bits, escaped(b"t" + frame(REPORTS["44"])), padding))


if __name__ == "__main__":
    reception()
    decoders()
    run()
