#!/usr/bin/env python3
"""Builds the prose benchmark corpus from Debian's Japanese manual pages.

    python3 bench/make_corpus.py OUTPUT

Fetches the pinned manpages-ja package with apt-get download, checks its sha256, takes the text
of its man(7) pages in path order and writes about 1 MiB of Japanese sentences, one per line, to
OUTPUT. The same package gives the same bytes on every machine.
"""

import gzip
import io
import hashlib
import os
import re
import subprocess
import sys
import tarfile
import tempfile

PACKAGE = "manpages-ja"
VERSION = "0.5.0.0.20221215+dfsg-1"
DEB_SHA256 = "4d270e9a1e83be4de0c072a110892a17dc9caa4b501257324006ac28d82c5743"
NAME = f"{PACKAGE} {VERSION}, bench/make_corpus.py"
LIMIT = 1024 * 1024  # bytes of the corpus, line feeds included

# Macros whose arguments are running text; the alternating ones join their arguments.
FONT_MACROS = {"B", "I", "SM", "SB"}
ALTERNATING_MACROS = {"BR", "RB", "BI", "IB", "IR", "RI"}
HEADING_MACROS = {"SH", "SS"}
# Macros that end a paragraph; every other request is dropped.
BREAK_MACROS = {"PP", "P", "LP", "TP", "IP", "HP", "sp", "br", "RS", "RE", "TH", "PD", "ne"}

SPECIAL_CHARACTERS = {"em": "—", "en": "–", "hy": "-", "bu": "・", "co": "©", "aq": "'",
                      "dq": '"', "lq": "“", "rq": "”", "oq": "‘", "cq": "’"}
ESCAPE = re.compile(
    r"\\(?:f(?:\[[^\]]*\]|\(..|.)|s[+-]?\d|\((..)|\*(?:\(..|\[[^\]]*\]|.)|\[([^\]]*)\]|(.))")
JAPANESE = re.compile("[\u3040-\u30ff\u3400-\u4dbf\u4e00-\u9fcf\uf900-\ufaff]")


class CorpusError(Exception):
    pass


def fetch_package(work):
    """The pinned .deb in `work`, checked against its digest."""
    result = subprocess.run(["apt-get", "download", f"{PACKAGE}={VERSION}"], cwd=work,
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    debs = [name for name in os.listdir(work) if name.endswith(".deb")]
    if result.returncode != 0 or len(debs) != 1:
        raise CorpusError(f"apt-get download {PACKAGE}={VERSION} failed (run apt-get update "
                          f"first, or set TAVEL_BENCH_DATA):\n{result.stderr}")
    path = os.path.join(work, debs[0])
    with open(path, "rb") as file:
        digest = hashlib.sha256(file.read()).hexdigest()
    if digest != DEB_SHA256:
        raise CorpusError(f"{debs[0]} has the sha256 {digest}, not the pinned {DEB_SHA256}")
    return path


def manual_pages(deb):
    """(path, roff source) of every Japanese manual page in the package, in path order."""
    tar = subprocess.run(["dpkg-deb", "--fsys-tarfile", deb], check=True,
                         stdout=subprocess.PIPE).stdout
    pages = []
    with tarfile.open(fileobj=io.BytesIO(tar)) as archive:
        for member in archive.getmembers():
            if member.isfile() and "/man/ja/man" in member.name and member.name.endswith(".gz"):
                data = gzip.decompress(archive.extractfile(member).read())
                pages.append((member.name, data.decode("utf-8", "replace")))
    return sorted(pages)


def unescape(text):
    """Text with roff's escapes replaced by what they print, or removed."""

    def replace(match):
        special, named, single = match.group(1), match.group(2), match.group(3)
        if special or named:
            return SPECIAL_CHARACTERS.get(special or named, "")
        return {"-": "-", "e": "\\", " ": " ", "~": " ", "0": " "}.get(single, "")

    return ESCAPE.sub(replace, text.split('\\"', 1)[0])


def macro_arguments(line):
    """The arguments of a request line, quotes honoured."""
    arguments = re.findall(r'"([^"]*)"|(\S+)', line)
    return [quoted or plain for quoted, plain in arguments]


def paragraphs(source):
    """The paragraphs of running text of one man(7) page; none for other macro sets."""
    lines = source.split("\n")
    if any(line.startswith((".Dt", ".Sh ", ".so ")) for line in lines):
        return []
    result, current, filling, skipping = [], [], True, False

    def flush():
        if current:
            result.append(current[:])
            current.clear()

    for line in lines:
        if skipping:  # a macro definition runs to its ".." line
            skipping = line.strip() != ".."
            continue
        if line.startswith((".", "'")):
            request = line[1:].strip()
            name, _, rest = request.partition(" ")
            if name == "de":
                skipping = True
            elif name == "nf":
                flush()
                filling = False
            elif name == "fi":
                filling = True
            elif name in FONT_MACROS or name in ALTERNATING_MACROS:
                if filling:
                    joiner = "" if name in ALTERNATING_MACROS else " "
                    current.append(unescape(joiner.join(macro_arguments(rest))))
            elif name in HEADING_MACROS:
                flush()
                result.append([unescape(" ".join(macro_arguments(rest)))])
            elif name in BREAK_MACROS:
                flush()
            continue
        if not filling:  # examples and tables: not prose
            continue
        if not line.strip():
            flush()
        else:
            current.append(unescape(line))
    flush()
    return result


def join_lines(lines):
    """One paragraph's lines as one text: a blank only where Latin text meets."""
    text = ""
    for line in (line.strip() for line in lines):
        if not line:
            continue
        if text and (text[-1].isascii() or line[0].isascii()):
            text += " "
        text += line
    return text


def sentences(paragraph):
    """The sentences of a paragraph, each ending at its 。, blanks collapsed."""
    for sentence in re.split("(?<=。)", join_lines(paragraph)):
        sentence = " ".join(sentence.split())
        if JAPANESE.search(sentence) and "\uffff" not in sentence:
            yield sentence


def build(deb):
    seen, lines, size = set(), [], 0
    for _, source in manual_pages(deb):
        for paragraph in paragraphs(source):
            for sentence in sentences(paragraph):
                cost = len(sentence.encode("utf-8")) + 1
                if sentence in seen:
                    continue
                if size + cost > LIMIT:
                    return lines
                seen.add(sentence)
                lines.append(sentence)
                size += cost
    raise CorpusError(f"{PACKAGE} {VERSION} holds less than {LIMIT} bytes of sentences")


def main():
    if len(sys.argv) != 2:
        print(__doc__.strip().split("\n\n")[1], file=sys.stderr)
        return 2
    output = sys.argv[1]
    with tempfile.TemporaryDirectory(prefix="tavel-corpus-") as work:
        lines = build(fetch_package(work))
    os.makedirs(os.path.dirname(os.path.abspath(output)), exist_ok=True)
    partial = output + ".partial"
    with open(partial, "w", encoding="utf-8", newline="\n") as file:
        file.write("".join(line + "\n" for line in lines))
    os.replace(partial, output)
    print(f"make_corpus: {len(lines)} lines from {PACKAGE} {VERSION} in {output}")
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except CorpusError as error:
        print(f"make_corpus: {error}", file=sys.stderr)
        sys.exit(1)
