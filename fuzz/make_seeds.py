#!/usr/bin/env python3
"""Writes every seed folder of the fuzz targets that has a maker:

- from the project's own test inputs (the feeds, channel lists, HTTP
  responses, login replies, template lists, search replies, pages and texts
  that the tests write inline as C++ string literals), and item-store
  records laid out as tests/feeds/feeds_test_util.h lays them out;
- from fixed descriptions here (the first screen, the exchanges, the
  described subscription lists);
- by the makers of their own areas, fuzz/<area>/make_seeds.py (pictures,
  hives), which this script runs.

    python3 fuzz/make_seeds.py        (from the source root; rewrites every
                                       folder it makes, and nothing else)
    python3 fuzz/make_seeds.py --http-corpus DIR OUT
                                      (the raw responses of the
                                       llhttp-response corpus's Markdown files
                                       in DIR as seeds in OUT, for longer
                                       runs of the response reader)

A seed file is named after its content's digest, and a folder drawn from
the tests takes the literals with the smallest digests: a literal added to
or taken from the tests changes one seed at most. The seeds follow the
tests, so run this after changing them and commit what it writes; run on a
clean tree it changes nothing.

Adjacent literals are joined as the compiler joins them; a name between two
"+" (a server address built at run time) stands as "http://127.0.0.1:8080".
"""
import hashlib
import importlib.util
import os
import re
import shutil
import struct
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PLACEHOLDER = b"http://127.0.0.1:8080"


def encode(code, wide):
    if not wide and code < 0x100:
        return bytes([code])
    return chr(code).encode("utf-8", "surrogatepass")


def parse_literal(src, i):
    """Parses the literal whose opening quote is at src[i]; returns (bytes, end)."""
    prefix_start = i
    while prefix_start > 0 and src[prefix_start - 1] in "uUL8R":
        prefix_start -= 1
    prefix = src[prefix_start:i]
    wide = prefix in ("u", "U", "L")
    if prefix.endswith("R"):
        close = src.index("(", i)
        delim = src[i + 1:close]
        end = src.index(")" + delim + '"', close)
        return src[close + 1:end].encode("utf-8"), end + len(delim) + 2
    out = bytearray()
    i += 1
    while src[i] != '"':
        c = src[i]
        if c != "\\":
            out += c.encode("utf-8")
            i += 1
            continue
        n = src[i + 1]
        simple = {"n": 10, "r": 13, "t": 9, "\\": 92, '"': 34, "'": 39, "?": 63, "a": 7, "b": 8, "f": 12, "v": 11}
        if n in simple:
            out.append(simple[n])
            i += 2
        elif n == "x":
            m = re.match(r"[0-9a-fA-F]+", src[i + 2:])
            out += encode(int(m.group(0), 16) & (0xFF if not wide else 0x10FFFF), wide)
            i += 2 + len(m.group(0))
        elif n in "uU":
            size = 4 if n == "u" else 8
            out += chr(int(src[i + 2:i + 2 + size], 16)).encode("utf-8", "surrogatepass")
            i += 2 + size
        elif n in "01234567":
            m = re.match(r"[0-7]{1,3}", src[i + 1:])
            out += encode(int(m.group(0), 8), wide)
            i += 1 + len(m.group(0))
        else:
            out += n.encode("utf-8")
            i += 2
    return bytes(out), i + 1


def skip_gap(src, i):
    """Skips white space and comments; returns the next position."""
    while i < len(src):
        if src[i].isspace():
            i += 1
        elif src.startswith("//", i):
            i = src.find("\n", i)
            i = len(src) if i < 0 else i
        elif src.startswith("/*", i):
            i = src.index("*/", i) + 2
        else:
            break
    return i


JOIN = re.compile(r"\+\s*[A-Za-z_][\w.:>-]*(\(\))?\s*\+\s*")


def literals(path):
    """Every run of adjacent string literals of a C++ file, joined."""
    src = open(path, encoding="utf-8", errors="replace").read()
    found = []
    i = 0
    while i < len(src):
        c = src[i]
        if src.startswith("//", i) or src.startswith("/*", i):
            i = skip_gap(src, i)
            continue
        if c == "'":
            m = re.match(r"'(\\.[^']*|[^'\\])'", src[i:])
            i += len(m.group(0)) if m else 1
            continue
        if c != '"' or (i > 0 and (src[i - 1].isalnum() and src[i - 1] not in "uUL8R")):
            i += 1
            continue
        text, i = parse_literal(src, i)
        while True:
            j = skip_gap(src, i)
            m = JOIN.match(src, j)
            if m and src[skip_gap(src, m.end())] == '"':
                text += PLACEHOLDER
                j = skip_gap(src, m.end())
            if j < len(src) and src[j] == '"':
                more, i = parse_literal(src, j)
                text += more
                continue
            if j < len(src) and src[j] in "uUL" and src[j + 1:j + 2] == '"':
                more, i = parse_literal(src, j + 1)
                text += more
                continue
            break
        found.append(text)
    return found


def files(*patterns):
    out = []
    for pattern in patterns:
        folder, _, suffix = pattern.rpartition("/")
        base = os.path.join(ROOT, folder)
        for dirpath, _, names in os.walk(base):
            for name in sorted(names):
                if name.endswith(suffix):
                    out.append(os.path.join(dirpath, name))
    return sorted(out)


def digest(data):
    return hashlib.sha1(data).digest()


def pick(items, count, limit):
    """Up to count distinct items no longer than limit: those with the
    smallest digests, so that one item more or less changes one pick."""
    unique = {x for x in items if 0 < len(x) <= limit}
    return sorted(unique, key=digest)[:count]


def write(folder, seeds):
    path = os.path.join(ROOT, folder)
    shutil.rmtree(path, ignore_errors=True)
    os.makedirs(path)
    for seed in seeds:
        with open(os.path.join(path, hashlib.sha1(seed).hexdigest()[:12]), "wb") as f:
            f.write(seed)
    print("%-32s %3d seeds" % (folder, len(set(seeds))))


def choose(options, seed):
    """One of the options, by the seed's digest (not by its place in a list,
    which a change elsewhere would move)."""
    return options[digest(seed)[0] % len(options)]


# The item store's record, as tests/feeds/feeds_test_util.h writes it.
def text16(t):
    return t.encode("utf-16-le") + b"\0\0"


def record(type_, title, link, id_, date, flag, content, page):
    body = struct.pack("<I", type_) + struct.pack("<I", (len(title) + 1) * 2) + text16(title)
    body += struct.pack("<H", (len(link) + 1) * 2) + struct.pack("<H", (len(id_) + 1) * 2 if id_ else 0)
    body += text16(link) + (text16(id_) if id_ else b"")
    body += struct.pack("<I", (len(date) + 1) * 2) + text16(date) + struct.pack("<I", flag)
    body += struct.pack("<I", (len(content) + 1) * 2) + text16(content)
    body += page[:39].encode("utf-16-le").ljust(80, b"\0")
    return struct.pack("<I", len(body)) + body


def store_seeds():
    # The records of tests/feeds/item_store_test.cpp.
    first = record(3, "Title \u00e9", "http://x/1", "tag:1", "2005-06-01 12:00:00", 2, "<p>c</p>",
                   "Ch007-01117584-001.htm")
    second = record(0, "", "http://x/2", "", "not a date", 0, "", "")
    error = record(0x00010000, "Err", "http://127.0.0.1/lasterror", "", "2005-06-01 00:00:00", 0, "why", "")
    long_ = record(1, "T" * 300, "http://x/" + "l" * 200, "id", "2005-06-01 00:00:00", 1, "<p>" + "c" * 900 + "</p>",
                   "Ch001-1-1.htm")
    deleted = record(0x80000000, "gone", "http://x/3", "", "2005-06-02 00:00:00", 0, "", "Ch001-1-2.htm")
    whole = first + second + error
    return [first, second, first + second, whole, long_, first + deleted + second, whole[:len(whole) - 7],
            whole[:5], b""]


def text_seeds():
    texts = []
    for path in files("tests/ambrel/.cpp", "tests/common/encoding_test.cpp", "tests/feeds/exml_test.cpp",
                      "tests/feeds/feed_text_test.cpp", "tests/kernel/.cpp"):
        for t in literals(path):
            if len(t) <= 400 and (any(b >= 0x80 for b in t) or b"&" in t or b"\\u" in t or t[:2] in (b"\xff\xfe", b"\xfe\xff")):
                texts.append(t)
    labels = [b"utf-8", b"windows-1251", b"windows-1252", b"shift_jis", b"hz-gb-2312", b"utf-16", b"iso-2022-jp",
              b"gb18030", b"koi8-r", b"iso-8859-7", b"big5", b"euc-kr"]
    return [b"\xff" + choose(labels, t) + b"\n" + t for t in pick(texts, 36, 400)]


# The pages the tests use, for the page targets: a round robin over these
# files, so that every one is represented.
PAGE_SOURCES = [
    "tests/ambrel/node_tree_test.cpp",
    "tests/ambrel/code_object_test.cpp",
    "tests/ambrel/fetch_program_test.cpp",
    "tests/htmlview/htmlview_test.cpp",
    "tests/htmlview/htmlview_pictures_test.cpp",
    "tests/htmlview/article_support.h",
    "tests/quillet/reading/page_test.cpp",
    "tests/quillet/reading/view_test.cpp",
    "tests/refresh/page_images_test.cpp",
    "tests/refresh/run_test.cpp",
]


def pages(count=40, limit=4096):
    """Pages of every file in turn, each file's by digest."""
    by_file = []
    for name in PAGE_SOURCES:
        path = os.path.join(ROOT, name)
        if not os.path.exists(path):
            continue
        found = {t for t in literals(path) if re.search(rb"<[A-Za-z!/]", t) and 12 <= len(t) <= limit}
        by_file.append(sorted(found, key=digest))
    chosen = []
    while any(by_file) and len(chosen) < count:
        for found in by_file:
            if found and len(chosen) < count:
                page = found.pop(0)
                if page not in chosen:
                    chosen.append(page)
    return chosen


def tree_calls(page):
    """A fixed, varied list of calls for a page (the tail after the NUL; see
    fuzz/pages/node_tree_fuzzer.cpp): decoded as UTF-8, the tree of the first
    tag built from position 0 and its records walked, then calls of every
    kind with arguments drawn from the page's digest."""
    return bytes([0, 1, 3, 7, 0, 0, 7, 0, 0, 11]) + hashlib.sha256(page).digest()


# The first screen's pages: markup around the place where the target sets
# enough text to be cut (the byte 0x01).
FIRST_SCREEN = [
    b'<div><table><tr><td><p>Cell.</p>\x01</div><p>More.</p></td><td>A second column with its own words.</td></tr>'
    b'</table></div>',
    b'\x01<body style="background-color:#ffe0e0">',
    b'\x01<html style="font-size:20px"><p>x</p>',
    b'<div style="padding-bottom:900px"><p>Short.</p>' + b" " * 4000 + b'<p>x</p>\x01</div>',
    b"<ul><li>one</li><li>two</li>\x01</ul>",
    b"<blockquote><p>Quoted.</p>\x01</blockquote>",
    b"<section><h1>Title</h1><p>Para.</p>\x01</section>",
    b"<p><b>bold<div>block</b>after</div></p>",
    b"\x01<!-- <body style=\"color:red\"> --><script>var s='</div>';</script>",
    b'<div style="border-bottom:40px solid red">\x01</div><p>after</p>',
]


def described(label, count, first, length=48):
    """count inputs of a target that reads a description from its bytes:
    the first byte from first, the rest drawn from the label's digests."""
    out = []
    for n in range(count):
        tail = b""
        while len(tail) < length:
            tail += hashlib.sha256(b"%s-%d-%d" % (label, n, len(tail))).digest()
        out.append(bytes([first[n % len(first)]]) + tail[:length])
    return out


def template_lists():
    lists = [t for p in files("tests/quillet/.cpp") for t in literals(p)
             if re.search(rb"\.xml\r?\n", t) and b"<" not in t]
    return pick(lists, 8, 4000) + [
        b"News.xml\r\nSports.xml\r\n\r\nTech.xml",
        b"." + b"\n" + b"..\n\\evil.xml\nc:x.xml\na/b.xml\nok.xml\n",
        b"x" * 1022 + b"\n" + b"y" * 1023 + b"\r\n" + b"z" * 2045,
        b"caf\xc3\xa9.xml\n\xe9t\xe9.xml\r\r\nnul\x00.xml\n",
    ]


def main():
    if sys.argv[1:2] in (["-h"], ["--help"]):
        print(__doc__)
        return 0
    if sys.argv[1:] and sys.argv[1:2] != ["--http-corpus"]:
        sys.exit("usage: python3 fuzz/make_seeds.py [--http-corpus DIR OUT]")
    if sys.argv[1:2] == ["--http-corpus"]:
        return http_corpus(sys.argv[2], sys.argv[3])

    feeds = [t for p in files("tests/feeds/.cpp", "tests/refresh/.cpp") for t in literals(p)
             if re.search(rb"<(rss|feed|rdf:RDF|channel|opml)\b", t)]
    write("fuzz/feeds/seeds/parser", pick(feeds, 40, 6000))
    write("fuzz/feeds/seeds/store", store_seeds())
    # Subscription lists: described (an even first byte), and the tests'
    # lists as they are, behind a byte-order mark (an odd first byte).
    lists = [t for p in files("tests/refresh/.cpp", "tests/ventrel/.cpp", "tests/quillet/.cpp") for t in literals(p)
             if b'name="subscriptions"' in t]
    write("fuzz/feeds/seeds/subscriptions", described(b"subscriptions", 8, [0, 2, 4])
          + [b"\xef\xbb\xbf" + t for t in pick(lists, 8, 8000)])

    responses = [t for p in files("tests/ventrel/.cpp", "tests/net/.cpp") for t in literals(p)
                 if re.match(rb"(HTTP/|ICY )", t) and b"\r\n" in t]
    write("fuzz/ventrel/seeds/response", [bytes([choose((0, 3, 0xFF), t)]) + t for t in pick(responses, 40, 4000)])
    replies = [t for p in files("tests/ventrel/.cpp", "tests/refresh/.cpp", "tests/quillet/.cpp") for t in literals(p)
               if re.match(rb"(SID|LSID|Auth|Error)=", t)]
    write("fuzz/ventrel/seeds/login_reply", pick(replies, 16, 4000) + [b"SID=a\rb\r\nSID=\xff\xfe\nLSID=x", b"SID"])
    # Exchanges: a redirect, a Basic and a Digest challenge (the first byte).
    write("fuzz/ventrel/seeds/exchange", described(b"exchange", 12, [0, 1, 2]))

    text = text_seeds()
    write("fuzz/text/seeds/codepage", text)
    write("fuzz/text/seeds/ambrel", text)

    lists = [t for p in files("tests/feeds/.cpp", "tests/quillet/.cpp", "tests/refresh/.cpp", "tests/ui/.cpp",
                              "tests/common/.cpp") for t in literals(p) if b"<opml" in t or b"<outline" in t]
    write("fuzz/quillet/seeds/opml_import", pick(lists, 36, 8000))
    write("fuzz/quillet/seeds/template_list", template_lists())

    replies = [t for p in files("tests/quillet/.cpp", "tests/realwindow/.cpp") for t in literals(p)
               if b'"url"' in t or b"responseData" in t]
    replies = pick(replies, 10, 8000)
    # Each reply cut after every result, as a download that ended early.
    cut = [r[:m.end()] for r in replies for m in re.finditer(rb"\},", r)]
    write("fuzz/quillet/seeds/feed_search", pick(replies + cut, 24, 8000))

    # The viewer's seeds begin with one byte of its settings (zoom, shrink,
    # split input); the node tree's are a page alone or followed by calls.
    chosen = pages()
    settings = [0x02, 0x02, 0x00, 0x04, 0x0A, 0x13, 0x02, 0x01]
    write("fuzz/pages/seeds/htmlview", [bytes([choose(settings, p)]) + p for p in chosen])
    write("fuzz/pages/seeds/node_tree",
          [p if choose((0, 1, 2), p) == 0 else p + b"\0" + tree_calls(p) for p in chosen if b"\0" not in p])
    write("fuzz/first_screen/seeds", FIRST_SCREEN)

    # The areas with makers of their own.
    for area in sorted(os.listdir(os.path.join(ROOT, "fuzz"))):
        maker = os.path.join(ROOT, "fuzz", area, "make_seeds.py")
        if os.path.isfile(maker):
            found = importlib.util.spec_from_file_location("make_seeds_" + area, maker)
            module = importlib.util.module_from_spec(found)
            found.loader.exec_module(module)
            module.main()
            print("%-32s by %s" % ("fuzz/%s/seeds" % area, os.path.relpath(maker, ROOT)))


def http_corpus(corpus, out):
    """The raw responses of the corpus's Markdown files, each twice: read in
    pieces of one byte and whole (the first byte)."""
    def unescape(text):
        out = []
        i = 0
        while i < len(text):
            c = text[i]
            if c == "\\" and i + 1 < len(text):
                n = text[i + 1]
                if n in "rnt\\\"":
                    out.append({"r": "\r", "n": "\n", "t": "\t", "\\": "\\", '"': '"'}[n])
                    i += 2
                    continue
                if n == "x" and i + 3 < len(text):
                    out.append(chr(int(text[i + 2:i + 4], 16)))
                    i += 4
                    continue
            out.append(c)
            i += 1
        return "".join(out)

    os.makedirs(out, exist_ok=True)
    count = 0
    for name in sorted(os.listdir(corpus)):
        if not name.endswith(".md"):
            continue
        text = open(os.path.join(corpus, name), encoding="utf-8").read()
        for block in re.findall(r"```http\n(.*?)```", text, re.S):
            lines = block.split("\n")[:-1]
            raw = ""
            for i, line in enumerate(lines):
                join = line.endswith("\\")
                if join:
                    line = line[:-1]
                raw += unescape(line)
                if not join and i + 1 < len(lines):
                    raw += "\r\n"
            for prefix in (b"\x00", b"\xff"):
                count += 1
                with open(os.path.join(out, "seed-%03d" % count), "wb") as f:
                    f.write(prefix + raw.encode("latin-1", "replace"))
    print(count)


if __name__ == "__main__":
    sys.exit(main())
