#!/usr/bin/env python3
"""Every path and pbxlink command that the Windows zip's documents name
exists in the zip, so that a vendor who has only the zip finds each.

What a document marks as Linux's is left out: a section whose heading says
Linux or the source tree, a paragraph that says Linux, Debian or the
source tree, and the code block right after such a paragraph. Names that the
documents' own lines make (after -o, /Fe:, /out:, -out:, -l, -B, --ledger,
--store) count as there, and so do placeholders (YYYY, YOUR_..., N, *).

usage: zip_documents.py ZIP_ROOT
"""
import os
import re
import sys

LINUX = re.compile(r"Linux|Debian|source tree|\.so\b")
OUTPUT = re.compile(r"(?:\s-o\s+|/Fe:|/out:|-out:|\s-l\s+|\s-B\s+|--ledger\s+|--store\s+)([^\s`]+)")
# Windows' own files, which every Windows has.
SYSTEM = {"kernel32.dll", "msvcrt.dll", "ws2_32.dll", "ws2_32.lib", "user32.dll", "advapi32.dll"}
PATH = re.compile(r"(?<![\w%$.:/\\-])((?:[\w.*-]+[/\\])+[\w.*-]*)")
FILE = re.compile(r"(?<![\w/\\.-])([\w-]+\.(?:c|h|cs|pas|def|dll|exe|a|md|txt|csv|lib|cmake))(?![.\w])")
COMMAND = re.compile(r"(?<![\w/\\.-])(pbxlink-[a-z]+)(?:\.exe)?\b")
PLACEHOLDER = re.compile(r"YYYY|YOUR_|[*<>]|\.\.\.|^N$|/N\b|%\w+%")


def blocks(text, markdown):
    """(marked Linux's, lines that may name paths) for each paragraph or code block."""
    out = []
    lines = text.split("\n")
    section_linux = {}  # heading level -> marked
    paragraph, in_fence, fence = [], False, []
    previous_linux = False

    def flush():
        nonlocal paragraph, previous_linux
        if paragraph:
            body = "\n".join(paragraph)
            code = all(line.startswith("    ") for line in paragraph)
            linux = any(section_linux.values()) or bool(LINUX.search(body)) or (code and previous_linux)
            out.append((linux, paragraph if not markdown or code else re.findall(r"`([^`]+)`", body)))
            previous_linux = linux
        paragraph = []

    for i, line in enumerate(lines):
        if markdown and line.startswith("```"):
            if in_fence:
                linux = any(section_linux.values()) or previous_linux
                out.append((linux, fence))
                previous_linux = linux
                fence, in_fence = [], False
            else:
                flush()
                in_fence = True
            continue
        if in_fence:
            fence.append(line)
            continue
        heading = re.match(r"^(#+) ", line) if markdown else None
        underline = not markdown and i + 1 < len(lines) and re.fullmatch(r"[=-]{3,}", lines[i + 1] or "-")
        if heading or underline:
            flush()
            level = len(heading.group(1)) if heading else (1 if lines[i + 1].startswith("=") else 2)
            for deeper in [k for k in section_linux if k >= level]:
                del section_linux[deeper]
            section_linux[level] = bool(LINUX.search(line))
            continue
        if not markdown and re.fullmatch(r"[=-]{3,}", line):
            continue
        if line.strip() == "":
            flush()
        elif re.match(r"^ {0,3}(?:[-*]|\d+\.) ", line):
            flush()  # a list item is a paragraph of its own
            paragraph.append(line)
        else:
            paragraph.append(line)
    flush()
    return out


def main():
    root = sys.argv[1]
    documents = [os.path.join(root, "README.txt")]
    for folder, _, files in os.walk(root):
        documents += [os.path.join(folder, f) for f in files if f.endswith(".md")]
    texts = {d: open(d, encoding="utf-8").read() for d in documents}
    made = {os.path.basename(m.replace("\\", "/")) for t in texts.values() for m in OUTPUT.findall(" " + t)}
    problems, checked = [], 0
    everything = {n for _, dirs, files in os.walk(root) for n in dirs + files}

    def exists(document, name):
        name = name.replace("\\", "/").rstrip(".,;:")
        base = os.path.basename(name.rstrip("/"))
        if PLACEHOLDER.search(name) or base in made or base.lower() in SYSTEM:
            return True
        if "/" not in name.rstrip("/") and base in everything:
            return True
        bases = [os.path.dirname(document), root] + [os.path.join(root, w, d) for w in ("x86", "x64")
                                                      for d in ("", "include")]
        return any(os.path.exists(os.path.normpath(os.path.join(b, name))) for b in bases)

    for document, text in texts.items():
        where = os.path.relpath(document, root)
        for linux, lines in blocks(text, document.endswith(".md")):
            if linux:
                continue
            for line in lines:
                line = re.sub(r"https?://\S+", " ", line)
                names = set(PATH.findall(line)) | set(FILE.findall(line))
                for name in sorted(names):
                    if name.startswith("-") or re.search(r"\\[nrt0]", name) or "/" not in name.replace("\\", "/") and "." not in name:
                        continue
                    checked += 1
                    if not exists(document, name):
                        problems.append("%s names %s, which is not in the zip" % (where, name))
                for command in sorted(set(COMMAND.findall(line))):
                    checked += 1
                    if not os.path.exists(os.path.join(root, "x86", "bin", command + ".exe")):
                        problems.append("%s names the command %s, which is not in the zip" % (where, command))
    for p in problems:
        print(p)
    print("paths and commands named by the zip's %d documents: %d checked, %d not in the zip"
          % (len(documents), checked, len(problems)))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
