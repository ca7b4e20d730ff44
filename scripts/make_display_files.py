#!/usr/bin/env python3
"""Builds the shipped display files data/display/<NAME>.BBS.

The sources are data/display-src/<NAME>.txt, UTF-8 text that reads like the
screen it becomes. Each is converted to code page 437 with CR LF line ends,
which is what the door sends to the caller line by line. Inside a source:

  @XX@           colour (two hex digits: background 0-7, then foreground)
  @PAUSE@        ask "more?" right after this line
  @NOPAUSE@      no automatic pauses from this line on
  {FF}           form feed: clears the caller's screen and the local one
  {BEL}          bell

A literal "@" cannot be shown by the door, so any "@" outside these codes is
an error. So is a line wider than 79 columns, and any spot where the door
would pause on its own (after 21 lines without @PAUSE@): every pause in a
shipped file is placed on purpose.

R-KILLIN and R-PROMPT are not shipped. The door shows them around every
interruption of the caller's typing, and even an empty display file prints
one empty line, so shipping them would add blank lines all through the chat.
A sysop who wants them (for instance for a RIP terminal) adds them by hand.

Usage: make_display_files.py [--check]
  --check  writes nothing; fails when a .BBS file differs from its source.
"""

import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
SOURCE_DIR = ROOT / "data" / "display-src"
OUTPUT_DIR = ROOT / "data" / "display"

# Every display file the door asks for, except the two input hooks above.
SHIPPED_NAMES = [
    "WELCOME", "HELLO", "PRE-NEW", "POST-NEW", "LIMLINES", "HELLOMN",
    "ALLALONE", "MAXLINES", "PROFANIT", "PROFANE2", "ACTNHELP", "CMDLIST",
    "PREUSERS", "PREROOMS", "PREUSERI", "PREJOIN", "PRECHAT", "POSTCHAT",
    "PRECONFIG", "PRESPLIT",
]

MAX_COLUMNS = 79      # the 80th column makes some terminals wrap
MAX_LINE_BYTES = 255  # the door cuts longer lines
PAUSE_AT_COUNT = 22   # the door's line counter starts at 1 and pauses here

TOKENS = {"{FF}": "\x0c", "{BEL}": "\x07"}
CODE = re.compile(r"@([^@]*)@")


class SourceError(Exception):
    pass


def visible_text(line, where):
    """The line as the caller sees it, with the codes taken out."""
    shown = []
    pos = 0
    for match in CODE.finditer(line):
        shown.append(line[pos:match.start()])
        code = match.group(1).upper()
        if not is_known_code(code):
            raise SourceError(f"{where}: unknown code @{match.group(1)}@")
        pos = match.end()
    shown.append(line[pos:])
    text = "".join(shown)
    if "@" in text:
        raise SourceError(f"{where}: a lone '@' swallows the rest of the line")
    return text.replace("\x0c", "").replace("\x07", "")


def is_known_code(code):
    if len(code) == 2:
        return code[0] in "01234567" and code[1] in "0123456789ABCDEF"
    return code in ("SUB", "BELL", "PAUSE", "NOPAUSE")


def check_paging(lines, name):
    """Follows the door's line counter and refuses unplanned pauses."""
    counter = 1
    non_stop = False
    for number, line in enumerate(lines, 1):
        upper = line.upper()
        if "@NOPAUSE@" in upper:
            non_stop = True
        pause_now = "@PAUSE@" in upper.replace("@NOPAUSE@", "")
        counter += 1
        if pause_now:
            counter = 1
        elif counter >= PAUSE_AT_COUNT and not non_stop:
            raise SourceError(
                f"{name}: the door would pause on its own after line {number}; "
                "add @PAUSE@ where the screen should stop, or shorten the file")


def build(name):
    source = SOURCE_DIR / f"{name}.txt"
    if not source.exists():
        raise SourceError(f"{source}: missing")
    text = source.read_text(encoding="utf-8")
    lines = text.split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    if not lines:
        raise SourceError(f"{name}: empty source")
    converted = []
    for number, line in enumerate(lines, 1):
        where = f"{name}.txt:{number}"
        line = line.rstrip("\r").rstrip(" ")
        for token, char in TOKENS.items():
            line = line.replace(token, char)
        width = len(visible_text(line, where))
        if width > MAX_COLUMNS:
            raise SourceError(f"{where}: {width} columns, at most {MAX_COLUMNS}")
        try:
            encoded = line.encode("cp437")
        except UnicodeEncodeError as error:
            raise SourceError(f"{where}: not in code page 437: {error}") from None
        if len(encoded) > MAX_LINE_BYTES:
            raise SourceError(f"{where}: longer than {MAX_LINE_BYTES} bytes")
        converted.append(encoded)
    check_paging(lines, name)
    return b"".join(line + b"\r\n" for line in converted)


def main(argv):
    check_only = argv[1:] == ["--check"]
    if argv[1:] and not check_only:
        print("usage: make_display_files.py [--check]", file=sys.stderr)
        return 2
    stale = []
    try:
        outputs = {name: build(name) for name in SHIPPED_NAMES}
    except SourceError as error:
        print(f"make_display_files: {error}", file=sys.stderr)
        return 1
    if not check_only:
        OUTPUT_DIR.mkdir(parents=True, exist_ok=True)
    for name, data in outputs.items():
        target = OUTPUT_DIR / f"{name}.BBS"
        if target.exists() and target.read_bytes() == data:
            continue
        if check_only:
            stale.append(target.name)
        else:
            target.write_bytes(data)
    if stale:
        print("make_display_files: out of date: " + ", ".join(stale), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
