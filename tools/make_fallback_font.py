#!/usr/bin/env python3
"""Build step: the fallback font the downloader carries for its run-time text.

Collects every character of the fixed texts the program may draw (the non-ASCII string
literals of the given source folders and the texts of the given resource folders, plus
printable ASCII and the ellipsis Pango adds when it shortens a line) and writes the subset of
FONT holding their glyphs, renamed to a family of its own so that it never stands in for an
installed font by name.

  make_fallback_font.py --font FILE [--font-number N] --family NAME --out FONT_OUT
                        [--chars CHARS_OUT] [--sources DIR ...] [--texts DIR ...]
  make_fallback_font.py --list [--sources DIR ...] [--texts DIR ...]   (prints the characters)
"""

import argparse
import os
import re
import sys

SOURCE_SUFFIXES = (".cpp", ".h")
# Printable ASCII, and the ellipsis of a shortened line (PANGO_ELLIPSIZE_END).
ALWAYS = "".join(chr(c) for c in range(0x20, 0x7F)) + "\u2026"

SIMPLE_ESCAPES = {"n": 10, "t": 9, "r": 13, "0": 0, "a": 7, "b": 8, "f": 12, "v": 11,
                  "\\": 92, "'": 39, '"': 34, "?": 63}


def literal_bytes(body, wide):
    """The code units of a literal's |body| (between the quotes) with its escapes applied:
    bytes for a narrow literal, code points for a wide one."""
    units = []
    i = 0
    while i < len(body):
        c = body[i]
        if c != "\\":
            units.extend(c.encode("utf-8") if not wide else [ord(c)])
            i += 1
            continue
        i += 1
        e = body[i] if i < len(body) else ""
        if e == "x":
            m = re.match(r"[0-9A-Fa-f]+", body[i + 1:])
            units.append(int(m.group(0), 16) if m else 0)
            i += 1 + (len(m.group(0)) if m else 0)
        elif e in "01234567" and e != "":
            m = re.match(r"[0-7]{1,3}", body[i:])
            units.append(int(m.group(0), 8))
            i += len(m.group(0))
        elif e in ("u", "U"):
            n = 4 if e == "u" else 8
            code = int(body[i + 1:i + 1 + n], 16)
            units.extend(chr(code).encode("utf-8") if not wide else [code])
            i += 1 + n
        else:
            units.append(SIMPLE_ESCAPES.get(e, ord(e) if e else 0))
            i += 1
    return units


def text_of(units, wide):
    if wide:
        return "".join(chr(u) for u in units if 0 < u < 0x110000 and not 0xD800 <= u < 0xE000)
    return bytes(u & 0xFF for u in units).decode("utf-8", errors="ignore")


# One token of C++ source that matters here: a comment, a character literal or a string
# literal (with its prefix; raw strings apart). Adjacent string literals form one text, as the
# compiler joins them before their bytes are read as UTF-8.
TOKEN = re.compile(
    r"""//[^\n]*|/\*.*?\*/"""
    r"""|(?P<rawprefix>u8|u|U|L)?R"(?P<delim>[^()\\ ]{0,16})\((?P<raw>.*?)\)(?P=delim)\""""
    r"""|(?:u8|u|U|L)?'(?:\\.|[^'\\\n])*'"""
    r"""|(?P<prefix>u8|u|U|L)?"(?P<body>(?:\\.|[^"\\\n])*)\"""", re.S)
BETWEEN_JOINED = re.compile(r"(?:\s|//[^\n]*|/\*.*?\*/)*", re.S)


def source_texts(code):
    """The texts of the string literals in |code|, adjacent literals joined."""
    texts = []
    pending = None  # [units, wide, end] of the literal that a following one may continue
    for m in TOKEN.finditer(code):
        if m.group("body") is None and m.group("raw") is None:
            continue  # a comment or a character literal
        if m.group("raw") is not None:
            prefix = m.group("rawprefix") or ""
            wide = prefix in ("u", "U", "L")
            units = [ord(c) for c in m.group("raw")] if wide else list(m.group("raw").encode())
        else:
            prefix = m.group("prefix") or ""
            wide = prefix in ("u", "U", "L")
            units = literal_bytes(m.group("body"), wide)
        joined = (pending is not None and pending[1] == wide and
                  BETWEEN_JOINED.fullmatch(code, pending[2], m.start()) is not None)
        if joined:
            pending[0].extend(units)
            pending[2] = m.end()
        else:
            if pending is not None:
                texts.append(text_of(pending[0], pending[1]))
            pending = [units, wide, m.end()]
    if pending is not None:
        texts.append(text_of(pending[0], pending[1]))
    return texts


def walk(folder, accept):
    for root, dirs, files in os.walk(folder):
        dirs.sort()
        for name in sorted(files):
            if accept(name):
                yield os.path.join(root, name)


def collect(sources, texts):
    chars = set(ALWAYS)
    for folder in sources:
        for path in walk(folder, lambda n: n.endswith(SOURCE_SUFFIXES)):
            with open(path, encoding="utf-8", errors="replace") as f:
                for text in source_texts(f.read()):
                    if any(ord(c) > 0x7F for c in text):
                        chars.update(c for c in text if c.isprintable())
    for folder in texts:
        for path in walk(folder, lambda n: True):
            with open(path, "rb") as f:
                chars.update(c for c in f.read().decode("utf-8", errors="ignore")
                             if c.isprintable())
    return "".join(sorted(chars))


def rename(font, family):
    """Gives the subset its own names: family, full and PostScript name; the original's
    copyright and licence records stay, and the description says what was done."""
    name = font["name"]
    own = {1, 3, 4, 6, 10, 16, 17, 18}
    name.names = [r for r in name.names if r.nameID not in own]
    postscript = re.sub(r"[^A-Za-z0-9-]", "", family)
    values = {1: family, 3: family + " subset", 4: family, 6: postscript,
              10: "A subset of " + font.reader.file.name.rsplit("/", 1)[-1] +
                  " with the characters of the downloader's fixed texts, renamed."}
    for name_id, value in values.items():
        name.setName(value, name_id, 3, 1, 0x409)


def make_font(args, chars):
    from fontTools import subset
    from fontTools.ttLib import TTFont

    options = subset.Options()
    options.font_number = args.font_number
    options.layout_features = ["*"]
    options.name_IDs = ["*"]
    options.name_languages = ["*"]
    options.notdef_outline = True
    options.recalc_timestamp = False  # the same input gives the same bytes
    font = TTFont(args.font, fontNumber=args.font_number, recalcTimestamp=False)
    subsetter = subset.Subsetter(options=options)
    subsetter.populate(unicodes=[ord(c) for c in chars])
    subsetter.subset(font)
    rename(font, args.family)
    missing = [c for c in chars if ord(c) not in font.getBestCmap()]
    if missing:
        sys.stderr.write("make_fallback_font: %s has no glyph for %s\n" %
                         (args.font, " ".join("U+%04X" % ord(c) for c in missing)))
        return 1
    partial = args.out + ".part"
    font.save(partial)
    os.replace(partial, args.out)
    return 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--font")
    parser.add_argument("--font-number", type=int, default=0)
    parser.add_argument("--family")
    parser.add_argument("--out")
    parser.add_argument("--chars")
    parser.add_argument("--list", action="store_true")
    parser.add_argument("--sources", nargs="*", default=[])
    parser.add_argument("--texts", nargs="*", default=[])
    args = parser.parse_args()
    chars = collect(args.sources, args.texts)
    if args.list:
        sys.stdout.write(chars + "\n")
        return 0
    if not (args.font and args.family and args.out):
        parser.error("--font, --family and --out are needed")
    if args.chars:
        with open(args.chars, "w", encoding="utf-8") as f:
            f.write(chars + "\n")
    return make_font(args, chars)


if __name__ == "__main__":
    sys.exit(main())
