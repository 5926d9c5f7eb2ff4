#!/usr/bin/env python3
"""Rebuilds every file of vornex --json output (standard input) from its objects alone, then
compares each with the file itself: a path as named, a member BUNDLE:MEMBER read from its ZIP
bundle with Python's zipfile.

The bytes come only from the JSON: the packet header's raw bytes, each message's type word and
fixed part from its numbers, a string as its text encoded in its charset (or its NAME_base64,
or the raw bytes of a grunged field), each text line the same way with a CR between lines,
the bytes a line or text_end says were ignored before it, text_end for the CR after the last
line and the NUL, the bytes objects (resync runs, trailers, ignored runs longer than a part,
files that are not packets) and the terminator, and what the end says was cut. Every byte of a
file must be given, by exactly one reading where objects overlap.

Prints "PATH<TAB>BYTES" for each file rebuilt and "PATH<TAB>not a packet" for a file whose bytes
the output leaves out (a file that is not a packet without --raw); exits 1 with the reason on
the first fault.
"""
import base64
import json
import os
import struct
import subprocess
import sys
import zipfile

# The codec that gives a charset's bytes back from its text: Python's where it has one, else
# the system's iconv.
PYTHON_CODECS = {"CP437": "cp437", "CP850": "cp850", "CP852": "cp852", "CP866": "cp866", "CP1250": "cp1250",
                 "CP1251": "cp1251", "CP1252": "cp1252", "CP10000": "mac_roman", "LATIN-1": "latin_1",
                 "LATIN-2": "iso8859_2", "LATIN-5": "iso8859_9", "LATIN-9": "iso8859_15", "KOI8-R": "koi8_r",
                 "KOI8-U": "koi8_u", "UTF-8": "utf-8", "ASCII": "ascii"}
ICONV_CODECS = {"CP848": "IBM848"}
iconv_tables = {}

def fail(why):
    print(why, file=sys.stderr)
    sys.exit(1)

def encode(text, charset):
    if charset in PYTHON_CODECS:
        return text.encode(PYTHON_CODECS[charset])
    if charset not in iconv_tables:
        every = bytes(range(256))
        decoded = subprocess.run(["iconv", "-f", ICONV_CODECS[charset], "-t", "UTF-8"], input=every,
                                 capture_output=True, check=True).stdout.decode("utf-8")
        if len(decoded) != 256:
            fail(f"iconv does not map every byte of {charset}")
        iconv_tables[charset] = {c: b for b, c in enumerate(decoded)}
    table = iconv_tables[charset]
    return bytes(table[c] for c in text)

def string_bytes(obj, key, charset):
    if key + "_base64" in obj:
        return base64.b64decode(obj[key + "_base64"], validate=True)
    try:
        return encode(obj[key], charset)
    except (UnicodeEncodeError, KeyError) as e:
        fail(f"{key} {obj[key]!r} cannot be encoded in {charset} and has no {key}_base64 ({e})")

class Rebuilt:
    def __init__(self, obj):
        self.path = os.fsencode(obj["path"]) if "path_base64" not in obj else base64.b64decode(obj["path_base64"])
        self.size = obj["size"]
        self.data = bytearray()
        self.known = bytearray()
        self.line_end = None  # where the message's last whole line ended, its CR not yet placed
        self.text_start = None
        self.foreign = obj["kind"] == "not_a_packet"
        self.foreign_bytes = False

    def put(self, offset, data, what):
        end = offset + len(data)
        if end > len(self.data):
            self.data.extend(b"\0" * (end - len(self.data)))
            self.known.extend(b"\0" * (end - len(self.known)))
        for i, byte in enumerate(data):
            at = offset + i
            if self.known[at] and self.data[at] != byte:
                fail(f"{self.path!r}: {what} gives byte {byte:#04x} at {at}, another object {self.data[at]:#04x}")
            self.data[at] = byte
            self.known[at] = 1

    def line(self, obj, charset):
        data = string_bytes(obj, "text", charset)
        first_part = obj.get("part", 0) == 0
        if first_part and obj["type"] in ("kludge", "path_line"):
            data = b"\x01" + data
        if first_part:
            # A line that follows another follows its CR, and the bytes ignored after it.
            begin = self.text_start
            if self.line_end is not None:
                self.put(self.line_end, b"\r", "a CR between lines")
                begin = self.line_end + 1
            if obj["offset"] < begin:
                fail(f"{self.path!r}: a line at {obj['offset']} before {begin}")
            self.ignored(obj, charset)
        self.put(obj["offset"], data, obj["type"])
        self.line_end = None if obj.get("more", False) else obj["offset"] + len(data)

    def ignored(self, obj, charset):
        if "ignored" in obj:
            data = string_bytes(obj, "ignored", charset)
            self.put(obj["offset"] - len(data), data, "ignored bytes")

    def text_end(self, obj, charset):
        end = obj["offset"]
        # Bytes after the last line: its CR, then ignored ones.
        if self.line_end is not None and end > self.line_end:
            self.put(self.line_end, b"\r", "the CR that ends the text")
        elif self.line_end is not None and end != self.line_end:
            fail(f"{self.path!r}: text ends at {end}, its last line at {self.line_end}")
        self.ignored(obj, charset)
        if end - obj["length"] != self.text_start:
            fail(f"{self.path!r}: text of {obj['length']} bytes ending at {end} starts elsewhere than {self.text_start}")
        if obj["terminated"]:
            self.put(end, b"\0", "the text's NUL")
        self.line_end = None

    def message(self, obj):
        self.put(obj["offset"], b"\x02\x00", "a type word")
        if obj["orig"] is not None:
            fixed = struct.pack("<HHHHHh", obj["orig"]["node"], obj["dest"]["node"], obj["orig"]["net"],
                                obj["dest"]["net"], obj["attribute"], obj["cost"])
            self.put(obj["offset"] + 2, fixed, "a fixed part")
        self.text_start = None
        for key in ("date", "to", "from", "subject"):
            field = obj[key]
            if field is None:
                continue
            if field["accepted"]:
                data = string_bytes(field, "text", obj["charset"]) + b"\0"
            else:
                data = base64.b64decode(field["raw_base64"], validate=True)
            self.put(field["offset"], data, key)
            # The next field starts after the string's NUL, or right after its width.
            self.text_start = field["offset"] + len(string_bytes(field, "text", obj["charset"])) + 1
        self.line_end = None

    def result(self):
        if self.size is not None and len(self.data) != self.size:
            fail(f"{self.path!r}: {len(self.data)} bytes rebuilt of {self.size}")
        if 0 in self.known:
            fail(f"{self.path!r}: no object gives byte {self.known.index(0)}")
        return bytes(self.data)

def original(path, archive):
    if archive is not None and path.startswith(archive + b":"):
        with zipfile.ZipFile(os.fsdecode(archive)) as z:
            return z.read(os.fsdecode(path[len(archive) + 1:]))
    with open(path, "rb") as f:
        return f.read()

def main():
    current = None
    archive = None
    message_charset = None
    for number, raw in enumerate(sys.stdin.buffer.read().split(b"\n")[:-1], 1):
        obj = json.loads(raw)
        kind = obj["type"]
        if kind == "archive":
            archive = os.fsencode(obj["path"])
        elif kind == "archive_end":
            archive = None
        elif kind == "file":
            current = Rebuilt(obj)
        elif kind == "packet":
            current.put(0, base64.b64decode(obj["raw_base64"], validate=True), "the header")
        elif kind == "message":
            message_charset = obj["charset"]
            current.message(obj)
        elif kind in ("line", "kludge", "area", "seen_by", "path_line"):
            current.line(obj, message_charset)
        elif kind == "text_end":
            current.text_end(obj, message_charset)
        elif kind == "bytes":
            data = base64.b64decode(obj["raw_base64"], validate=True)
            if len(data) != obj["length"] or len(data) > 8192:
                fail(f"line {number}: bytes of {len(data)}, said {obj['length']}")
            current.foreign_bytes = current.foreign_bytes or obj["kind"] == "file"
            current.put(obj["offset"], data, "bytes of " + obj["kind"])
        elif kind == "end":
            if obj["ending"] == "terminator":
                current.put(obj["offset"], b"\0\0", "the terminator")
            if "raw_base64" in obj:
                current.put(obj["offset"], base64.b64decode(obj["raw_base64"], validate=True), "what the end cut")
            shown = os.fsdecode(current.path)
            if current.foreign and not current.foreign_bytes:
                print(f"{shown}\tnot a packet")
                continue
            data = current.result()
            if data != original(current.path, archive):
                want = original(current.path, archive)
                at = next((i for i, (a, b) in enumerate(zip(data, want)) if a != b), min(len(data), len(want)))
                fail(f"{shown}: rebuilt bytes differ from the file's at {at}")
            print(f"{shown}\t{len(data)}")

main()
