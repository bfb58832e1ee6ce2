#!/usr/bin/env python3
"""Holds docs/integrating.md to the header and the driver's texts, so that the
guide cannot drift from what the library does:

- its catalogue of log lines is exactly the driver's texts, byte for byte;
- every driver text it quotes elsewhere is one the driver writes;
- every name it puts in code is declared in the header, or is a known name
  from outside (a system call, a language's library);
- every callback of DriverHost has its row in the table of callbacks;
- every C or C++ block is an excerpt of an example, or compiles against the
  header;
- its table of exchange types names the driver's own names, in its order;
- the hold-back code is all from the Windows C example, whole: every
  function and type it needs;
- the header takes C99 and C++11 but not C++98, as the guide says.

usage: check_guide.py ROOT [--cc CC] [--cxx CXX]
"""
import argparse
import os
import re
import subprocess
import sys
import tempfile

# Names the guide uses that the header does not declare: other systems' and
# languages' calls, types and constants, the tools' options and the guide's
# own examples' names.
OUTSIDE_NAMES = set("""
    BeginInvoke CancelIoEx CancelSynchronousIo CP_UTF8 COMMTIMEOUTS Control
    DateTime DriverRun EPIPE ERROR_OPERATION_ABORTED FILE_FLAG_OVERLAPPED
    GetFileVersionInfoA GetModuleFileNameA GetProcAddress Join LoadLibrary
    LoadLibraryA LoadLibraryW MSG_NOSIGNAL MultiByteToWideChar NativeDriver
    ObjectDisposedException PBXLINK_STATIC PbxLoad PbxRunFunction PbxUnload
    PostMessage RTLD_NOW ReadFile ReadTotalTimeoutConstant RawByteString
    ReleaseAck SHUT_RDWR SD_BOTH SIGPIPE SIG_IGN SendMessage SetCodePage
    SetExceptionMask SocketException TDateTime UnicodeString VS_FIXEDFILEINFO
    VMIN VTIME VariantTimeToSystemTime VerQueryValueA WaitFor WaitForSingleObject
    WatchRead WideCharToMultiByte closesocket close cthreads cwstring dlopen dlsym
    dwFileVersionLS dwFileVersionMS dynlibs eventfd exAllArithmeticExceptions
    exDenormalized exInvalidOp exOverflow exPrecision exUnderflow exZeroDivide
    find_package iconv_open noexcept poll recv send shutdown signal
    static_assert target_link_libraries CMAKE_PREFIX_PATH
    AnyCPU KERNEL32 msvcrt Math lib PATH uses printf UnmanagedFunctionPointer
    FlushFileBuffers DropAck longjmp
""".split())

FENCE = re.compile(r"^```(\w*)\n(.*?)^```$", re.M | re.S)
CODE_SPAN = re.compile(r"`([^`\n]+)`")
IDENTIFIER = re.compile(r"[A-Za-z_][A-Za-z0-9_]*")
PLACEHOLDER = re.compile(r"%(?:0?\d*d|s|c)")


def decode_literals(body):
    """The bytes of adjacent C string literals."""
    out = bytearray()
    for literal in re.findall(r'"((?:[^"\\]|\\.)*)"', body):
        i = 0
        while i < len(literal):
            ch = literal[i]
            if ch != "\\":
                out += ch.encode("ascii")
                i += 1
                continue
            nxt = literal[i + 1]
            if nxt == "x":
                m = re.match(r"[0-9A-Fa-f]+", literal[i + 2:])
                out.append(int(m.group(0), 16))
                i += 2 + len(m.group(0))
            else:
                out += {"n": b"\n", "r": b"\r", "t": b"\t", "\\": b"\\", '"': b'"', "'": b"'"}[nxt]
                i += 2
    return bytes(out)


def driver_texts(root):
    """Name to text (decoded from Windows-1250) of every constant in texts.h."""
    source = open(os.path.join(root, "src/common/texts.h"), encoding="ascii").read()
    source = re.sub(r"//[^\n]*", "", source)
    texts = {}
    for name, body in re.findall(r"constexpr\s+char\s+(k\w+)\[\]\s*=\s*((?:\"(?:[^\"\\]|\\.)*\"\s*)+);", source):
        texts[name] = decode_literals(body).decode("cp1250")
    return texts


def header_names(root):
    source = open(os.path.join(root, "include/pbxlink/pbxlink.h"), encoding="ascii").read()
    source = re.sub(r"/\*.*?\*/", " ", source, flags=re.S)
    source = re.sub(r"//[^\n]*", " ", source)
    source = re.sub(r'"(?:[^"\\]|\\.)*"', " ", source)
    return set(IDENTIFIER.findall(source))


def header_callbacks(root):
    source = open(os.path.join(root, "include/pbxlink/pbxlink.h"), encoding="ascii").read()
    body = re.search(r"typedef struct DriverHost \{(.*?)\} DriverHost;", source, re.S).group(1)
    return re.findall(r"^\s*Pbx\w+\s+(\w+);", body, re.M)


def section(guide, title):
    m = re.search(r"^## " + re.escape(title) + r"\n(.*?)(?=^## |\Z)", guide, re.M | re.S)
    return m.group(1) if m else None


def catalogue(guide):
    """The quoted text of the first cell of each row of the log line table."""
    body = section(guide, "The log lines")
    if body is None:
        return None
    rows = []
    for line in body.splitlines():
        m = re.match(r'^\| "([^"]*)" \|', line)
        if m:
            rows.append(m.group(1))
    return rows


def collapse(text):
    return re.sub(r"\s+", " ", text).strip()


def quote_matches(quote, fmt):
    """A quote from the prose against one driver format: the quote may leave
    out parts as "...", or show the format filled in."""
    quote, fmt = collapse(quote), collapse(fmt)
    if "..." in quote:
        pattern = ".*".join(re.escape(collapse(p)) for p in quote.split("..."))
        return re.fullmatch(pattern, fmt) is not None
    parts = PLACEHOLDER.split(fmt)
    return re.fullmatch(".+?".join(re.escape(p) for p in parts), quote) is not None


def prose(guide):
    """The guide without its fenced blocks and code spans."""
    text = FENCE.sub("", guide)
    return CODE_SPAN.sub(" ", text)


def subsection(guide, title):
    m = re.search(r"^### " + re.escape(title) + r"\n(.*?)(?=^##+ |\Z)", guide, re.M | re.S)
    return m.group(1) if m else None


def driver_exchange_types(root):
    """The names the driver tells apart, in the order it tries them."""
    source = open(os.path.join(root, "src/driver/cycle.cpp"), encoding="ascii").read()
    body = re.search(r"ExchangeVariant VariantFromName\(.*?\n\}", source, re.S).group(0)
    return re.findall(r'EqualsIgnoringAsciiCase\(name, "([^"]+)"\)', body)


# What the hold-back needs, each defined in a block of its own section.
HOLD_BACK = ["AckHold", "WatchRead", "IsReportAck", "Host", "SendAll", "ReadByte", "WriteBytes", "ReleaseAck",
             "DropAck", "ShouldStop", "Store", "StoreReport", "ReportCall"]


def check_exchange_types(guide, root, problems):
    body = subsection(guide, "Exchange types")
    if body is None:
        problems.append('no section "Exchange types"')
        return
    rows = re.findall(r'^\| (?:"([^"]+)"|(any other name)) \|', body, re.M)
    names = [quoted for quoted, _ in rows if quoted]
    if names != driver_exchange_types(root):
        problems.append("the table of exchange types names %s, the driver %s" % (names, driver_exchange_types(root)))
    if not rows or rows[-1][1] != "any other name":
        problems.append('the table of exchange types does not end with "any other name"')


def check_hold_back(guide, root, problems):
    body = subsection(guide, "Holding back the ACK")
    if body is None:
        problems.append('no section "Holding back the ACK"')
        return
    example = open(os.path.join(root, "examples/c-windows/host.c"), encoding="utf-8").read()
    blocks = [code for language, code in FENCE.findall(body) if language == "c"]
    for code in blocks:
        if code not in example:
            problems.append("a hold-back block is no excerpt of examples/c-windows/host.c:\n" + code)
    shown = "".join(blocks)
    for name in HOLD_BACK:
        if not re.search(r"^(?:typedef struct %s \{|\} %s;|static [^\n(]*\b%s\()" % (name, name, name), shown, re.M):
            problems.append("the hold-back code does not show %s whole" % name)


def compiles(compiler, language, standard, code, include):
    with tempfile.TemporaryDirectory() as work:
        path = os.path.join(work, "block." + ("c" if language == "c" else "cpp"))
        with open(path, "w", encoding="utf-8") as f:
            f.write(code)
        result = subprocess.run([compiler, "-x", "c" if language == "c" else "c++", "-std=" + standard,
                                 "-pedantic-errors", "-Wall", "-Werror", "-fsyntax-only", "-I", include, path],
                                capture_output=True, text=True)
        return result.returncode == 0, result.stderr


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("root")
    parser.add_argument("--cc", default="cc")
    parser.add_argument("--cxx", default="c++")
    args = parser.parse_args()
    root = args.root
    guide = open(os.path.join(root, "docs/integrating.md"), encoding="utf-8").read()
    problems = []

    texts = driver_texts(root)
    codes = {name: t for name, t in texts.items() if name.startswith("kError")}
    lines = {name: t for name, t in texts.items() if name not in codes}
    if not lines:
        problems.append("no texts read from src/common/texts.h")

    rows = catalogue(guide)
    if rows is None:
        problems.append('no section "The log lines"')
        rows = []
    known = set(lines.values())
    for row in rows:
        if row not in known:
            problems.append('the catalogue lists "%s", which the driver does not write' % row)
    for name, text in sorted(lines.items()):
        if rows.count(text) != 1:
            problems.append('the catalogue has %d rows for %s "%s"' % (rows.count(text), name, text))
    for name, code in sorted(codes.items()):
        if '"%s"' % code not in guide:
            problems.append('the guide never names the error code "%s" (%s)' % (code, name))

    # Quoted driver texts outside the catalogue.
    first_words = {t.split()[0] for t in lines.values()}
    catalogue_body = section(guide, "The log lines") or ""
    for quote in re.findall(r'"([^"]+)"', prose(guide.replace(catalogue_body, ""))):
        words = quote.split()
        if words and words[0] in first_words and not any(quote_matches(quote, t) for t in lines.values()):
            problems.append('the guide quotes "%s", which is no text the driver writes' % collapse(quote))

    # Names in code spans.
    names = header_names(root)
    for span in CODE_SPAN.findall(FENCE.sub("", guide)):
        m = re.fullmatch(r"([A-Za-z_][A-Za-z0-9_]*)(?:\(.*\))?;?", span.strip())
        if m and m.group(1) not in names and m.group(1) not in OUTSIDE_NAMES:
            problems.append("the guide names `%s`, which the header does not declare" % m.group(1))

    # Every callback has its row.
    for callback in header_callbacks(root):
        if not re.search(r"^\| `%s` \|" % callback, guide, re.M):
            problems.append("the table of callbacks has no row for %s" % callback)

    # Code blocks: an excerpt of an example, or a unit that compiles.
    include = os.path.join(root, "include")
    examples = []
    for folder, _, files in os.walk(os.path.join(root, "examples")):
        for name in files:
            if name.endswith((".c", ".cpp")):
                examples.append(open(os.path.join(folder, name), encoding="utf-8").read())
    blocks = 0
    for language, code in FENCE.findall(guide):
        if language not in ("c", "cpp"):
            continue
        blocks += 1
        if any(code in example for example in examples):
            continue
        ok, errors = compiles(args.cc if language == "c" else args.cxx, language,
                              "c99" if language == "c" else "c++11", code, include)
        if not ok:
            problems.append("a %s block is no excerpt of an example and does not compile:\n%s\n%s"
                            % (language, code, errors))
    if blocks == 0:
        problems.append("no C block in the guide")

    check_exchange_types(guide, root, problems)
    check_hold_back(guide, root, problems)

    # The header's languages, as the guide states them.
    probe = '#include "pbxlink/pbxlink.h"\n'
    for compiler, language, standard, wanted in ((args.cc, "c", "c99", True), (args.cxx, "cpp", "c++11", True),
                                                  (args.cxx, "cpp", "c++98", False)):
        ok, errors = compiles(compiler, language, standard, probe, include)
        if ok != wanted:
            problems.append("the header %s as %s, where the guide says it %s:\n%s"
                            % ("compiles" if ok else "does not compile", standard,
                               "does" if wanted else "does not", errors))

    for problem in problems:
        print("guide: " + problem)
    if problems:
        return 1
    print("guide: %d log lines, %d error codes, %d callbacks, %d code blocks checked"
          % (len(rows), len(codes), len(header_callbacks(root)), blocks))
    return 0


if __name__ == "__main__":
    sys.exit(main())
