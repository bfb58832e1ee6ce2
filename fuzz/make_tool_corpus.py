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
    posts = {
        "post-wake": b"wake\x00101\x0006:30", "post-class": b"class\x00102\x005", "post-cancel": b"cancel\x00101\x0023:59",
        "post-spaced": b"wake\x00101 102\x0006:30", "post-hash": b"class\x00101\x00#1", "post-upper": b"WAKE\x00101\x0006:30",
        "post-empty": b"wake\x00\x00",
    }
    for name, line in {**lines, **posts}.items():
        write("order_line", name, line)


def settings_file() -> None:
    # The first byte picks the command: 0 run, 3 export, 4 status, 5 backup, 6 bill, 7 queue.
    service = (b"# the station's service\nserial = /dev/ttyUSB0\nbaud = 9600\nexchange-type = CIL2\n"
               b"database = /var/lib/pbxlink/hotel.db\nkeep-days = 400\npulse-price = 0.25\ncurrency = EUR\n"
               b"on-link-down = /usr/local/bin/page-operator down\ntrace = yes\n")
    files = {
        "service": bytes([0]) + service,
        "tcp": bytes([0]) + b"tcp = 192.168.1.20:4001\nretry-first = 500\nretry-longest = 30000\n",
        "simulate": bytes([0]) + b"simulate = yes\nsim-faults = on\nsim-seed = 7\nsim-calls = 3\nduration = 30\n",
        "crlf": bytes([0]) + b"database = a.db\r\n\r\n  # indented comment\r\nread-timeout = 250\r\n",
        "bad-line": bytes([0]) + b"database a.db\n",
        "bad-name": bytes([0]) + b"--database = a.db\n",
        "bad-flag": bytes([0]) + b"trace = maybe\n",
        "no-value": bytes([0]) + b"database =\n",
        "config": bytes([0]) + b"config = other.conf\n",
        "bad-price": bytes([0]) + b"pulse-price = 0.1234567\n",
        "bad-currency": bytes([0]) + b"currency = euro\n",
        "two-links": bytes([0]) + b"serial = /dev/ttyS0\ntcp = 10.0.0.5:4001\n",
        "long-line": bytes([0]) + b"database = " + b"x" * 5000 + b"\n",
        "export": bytes([3]) + b"database = hotel.db\nserial = /dev/ttyS0\n",
        "status": bytes([4]) + b"database = hotel.db\n",
        "backup": bytes([5]) + b"database = hotel.db\n",
        "bill": bytes([6]) + b"database = hotel.db\n",
        "queue": bytes([7]) + b"database = hotel.db\n",
    }
    for name, text in files.items():
        write("settings_file", name, text)


TRACE = (b"\r\n14:03:07 TX: T\r\n14:03:07 RX: t\r\n14:03:08 TX: <15>"
         b"\r\n14:03:08 RX: <02>430000000000000000000000<03><04>\r\n14:03:08 TX: <06>")
CALL = b"00 008 261224 1357 104  00021 0034      213573                   a"


def bcc(body: bytes) -> str:
    value = 0x03
    for b in body:
        value ^= b
    return "<%02X>" % value


def trace_files():
    """(name, text) of the trace files of the seeds: the reader's test cases
    and a midnight continued into the next day's file (after a 0xFF)."""
    report = b"\r\n14:05:00 TX: T\r\n14:05:00 RX: t\r\n14:05:00 TX: <15>\r\n14:05:00 RX: <02>" + CALL + b"<03>" + \
        bcc(CALL).encode() + b"\r\n14:05:01 TX: <06>"
    command = b"\r\n14:06:00 TX: <05>\r\n14:06:00 RX: <06>\r\n14:06:00 TX: <02>65 001 261224 1357 101" + b" " * 65 + \
        b"0630 <03><05>\r\n14:06:01 RX: <06>"
    return {
        "reader": TRACE, "report": report, "command": command, "refused": TRACE.replace(b"<04>", b"<05>") +
        b"\r\n14:03:08 TX: <15>",
        "cut-header": b"\r\n14:03:07 TX: T\r\n14:03:0", "cut-escape": b"\r\n14:03:07 TX: T<0",
        "bad-escape": b"\r\n14:03:07 TX: <0G>T\r\n14:03:07 RX: t", "raw-control": b"\r\n14:03:07 RX: \x02x",
        "no-header": b"\r\n14:03:07 TX: T\r\nhello\r\n14:03:08 RX: t",
        "hour-25": b"\r\n14:03:07 TX: T\r\n25:00:00 RX: t\r\n14:03:09 RX: x",
        "midnight": b"\r\n23:59:59 TX: T\r\n23:59:59 RX: t\r\n23:59:59 TX: <15>\r\n23:59:59 RX: <02>" + CALL[:30] +
        b"\xff" + CALL[30:] + b"<03>" + bcc(CALL).encode() + b"\r\n00:00:00 TX: <06>",
        "not-a-trace": b"MZ\x90\x00\x03\x00\x00\x00binary",
    }


def trace_file() -> None:
    for name, text in trace_files().items():
        for choice, label in ((0, ""), (2, "-csv"), (1 | 4, "-summary-cil2")):
            write("trace_file", name + label, bytes([choice | (8 if name == "midnight" else 0)]) + text)


def replay() -> None:
    # The driver's part: a poll, a read, the NAK that invites the frame, a
    # read, the ACK; then ENQ, a read, a command frame, a read.
    frame = b"\x0265 001 240315 1405 101" + b" " * 65 + b"0630 \x03\x05"
    driver = b"T\xff\x15\xff\x06\xff\x05\xff" + frame + b"\xff"
    for name, text in trace_files().items():
        part = driver + b"\x00" * ((4 - len(driver) % 4) % 4)
        write("replay", name, bytes([len(part) // 4]) + text.replace(b"\xff", b"") + part)


GET, POST, RAW = 0, 1, 7
TOKEN_DESK, OWN_HOST, API_HEADER = 8, 16, 32
FORM, JSON, TEXT = 64, 128, 192
ACCESS = b"fuzz-access-token-0123456789"


def request(choices: int, path: bytes, headers: bytes = b"", body: bytes = b"") -> bytes:
    return bytes([choices]) + path + b"\x00" + headers + b"\x00" + body


def http_request() -> None:
    order = b'{"kind":"wake","extension":"101","time":"07:30"}'
    seeds = {
        "page": request(GET | OWN_HOST, b"/"),
        "page-day": request(GET | OWN_HOST, b"/?day=2024-03-15&extension=101"),
        "page-month": request(GET | OWN_HOST, b"/?month=2024-03"),
        "page-marker": request(GET | OWN_HOST, b"/?day=%3Cpbxfuzz%3E&extension=<pbxfuzz>"),
        "live": request(GET | OWN_HOST, b"/live?from=2024-03-01&to=2024-03-31"),
        "status": request(GET | OWN_HOST, b"/api/status"),
        "calls": request(GET | OWN_HOST, b"/api/calls?day=2024-03-15&limit=10&offset=0"),
        "orders": request(GET | OWN_HOST, b"/api/orders?state=queued&extension=101&limit=5"),
        "wakeups": request(GET | OWN_HOST, b"/api/wakeups"),
        "calls-csv": request(GET | OWN_HOST, b"/calls.csv?month=2024-03"),
        "bill-csv": request(GET | OWN_HOST, b"/bill.csv?extension=101&from=2024-03-01&to=2024-03-31"),
        "page-hr": request(GET | OWN_HOST, b"/?lang=hr&day=24.12.2026.&log=%25_<pbxfuzz>",
                           b"Accept-Language: hr-HR,hr;q=0.9,en;q=0.8\r\nCookie: pbxlink_lang=en"),
        "page-month-dotted": request(GET | OWN_HOST, b"/?month=12.2026.", b"Accept-Language: ;q=,,*"),
        "room": request(GET | OWN_HOST, b"/room/101?from=1.12.2026.&to=2026-12-24"),
        "room-marker": request(GET | OWN_HOST, b"/room/101?from=%3Cpbxfuzz%3E&to=<pbxfuzz>&lang=<pbxfuzz>"),
        "room-search": request(GET | OWN_HOST, b"/room?extension=%2F%2Fevil.example"),
        "room-bill": request(GET | OWN_HOST, b"/room/101/bill?from=2024-03-01&to=2024-03-31&lang=hr"),
        "room-bill-marker": request(GET | OWN_HOST, b"/room/101/bill?from=31.02.2024.&to=<pbxfuzz>"),
        "calls-csv-sheet": request(GET | OWN_HOST, b"/calls.csv?month=2024-03&form=spreadsheet"),
        "form-back": request(POST | OWN_HOST | FORM, b"/orders", b"Cookie: pbxdesk=0123456789abcdef",
                             b"csrf=abc&kind=cancel&extension=101&value=06:30&back=%2F%2Fevil.example"),
        "asset": request(GET | OWN_HOST, b"/assets/desk.css"),
        "asset-up": request(GET | OWN_HOST, b"/assets/../../etc/passwd"),
        "escaped-up": request(GET | OWN_HOST, b"/%2e%2e/%2e%2e/etc/passwd"),
        "unknown": request(GET | OWN_HOST, b"/nothing-here"),
        "other-host": request(GET, b"/", b"Host: evil.example:8080"),
        "api-order": request(POST | OWN_HOST | API_HEADER | JSON, b"/api/orders", b"", order),
        "api-class": request(POST | OWN_HOST | API_HEADER | JSON, b"/api/orders", b"",
                             b'{"kind":"class","extension":"102","class_code":"5"}'),
        "api-marker": request(POST | OWN_HOST | API_HEADER | JSON, b"/api/orders", b"",
                              b'{"kind":"cancel","extension":"<pbxfuzz>","value":"06:30"}'),
        "api-no-header": request(POST | OWN_HOST | JSON, b"/api/orders", b"", order),
        "api-other-origin": request(POST | OWN_HOST | API_HEADER | JSON, b"/api/orders",
                                    b"Origin: http://evil.example", order),
        "api-not-json": request(POST | OWN_HOST | API_HEADER | TEXT, b"/api/orders", b"", b"[1,2,{"),
        "form-order": request(POST | OWN_HOST | FORM, b"/orders", b"Cookie: pbxdesk=0123456789abcdef",
                              b"csrf=abc&kind=wake&extension=101&value=06:30"),
        "form-marker": request(POST | OWN_HOST | FORM, b"/orders", b"Cookie: pbxdesk=x; other=y",
                               b"csrf=&kind=class&extension=%3Cpbxfuzz%3E&value=<pbxfuzz>"),
        "token-status": request(GET | TOKEN_DESK | OWN_HOST, b"/api/status", b"Authorization: Bearer " + ACCESS),
        "token-wrong": request(GET | TOKEN_DESK | OWN_HOST, b"/api/status", b"Authorization: Bearer wrong"),
        "token-order": request(POST | TOKEN_DESK | OWN_HOST | API_HEADER | JSON, b"/api/orders",
                               b"Authorization: Bearer " + ACCESS, order),
        "token-login": request(POST | TOKEN_DESK | OWN_HOST | FORM, b"/login", b"", b"token=" + ACCESS),
        "token-login-page": request(GET | TOKEN_DESK | OWN_HOST, b"/login"),
        "token-page": request(GET | TOKEN_DESK | OWN_HOST, b"/", b"Cookie: pbxdesk=0123456789abcdef"),
        "logout": request(POST | OWN_HOST | FORM, b"/logout", b"Cookie: pbxdesk=0123", b"csrf=0123"),
        "raw-two": bytes([RAW]) + b"GET /api/status HTTP/1.1\r\nHost: 127.0.0.1:8080\r\n\r\n"
                   b"GET /live HTTP/1.1\r\nHost: 127.0.0.1:8080\r\nConnection: close\r\n\r\n",
        "raw-chunked": bytes([RAW]) + b"POST /api/orders HTTP/1.1\r\nHost: 127.0.0.1:8080\r\nX-Pbxlink-Desk: 1\r\n"
                       b"Transfer-Encoding: chunked\r\nContent-Type: application/json\r\n\r\n"
                       b"5\r\n{\"kin\r\n0\r\n\r\n",
    }
    for name, data in seeds.items():
        write("http_request", name, data)


if __name__ == "__main__":
    win1250()
    order_line()
    settings_file()
    trace_file()
    replay()
    http_request()
