#!/usr/bin/env python3
"""Checks vornex --json output read from standard input against the schema, strictly.

Every line must be one JSON object in valid UTF-8, its keys in the schema's names and order,
every NAME_base64 must give back bytes that decode, in the charset the object names (a path in
UTF-8), to NAME's value, a string without one must encode in that charset (with --raw: be
printable ASCII), a NAME_base64 must be needed (with --raw: the bytes not printable ASCII), and
every file must come to exactly one end before the next file.
A bundle's members are files between its archive and archive_end objects, each path BUNDLE:MEMBER; a
problem between them belongs to the archive or one of its members.
Prints one line per file, "PATH<TAB>ENDING<TAB>MESSAGES<TAB>PROBLEM CODES" (an archive as
"PATH<TAB>archive<TAB>MEMBERS<TAB>CODES" after its members), then the summary object; exits 1
with the reason on the first fault.
"""
import base64
import json
import sys

OPT = "?"  # marks a key that may be missing
SPLIT = ["?part", "?more"]

def with_b64(*keys):
    out = []
    for k in keys:
        out.append(k)
        out.append("?" + k.lstrip(OPT) + "_base64")
    return out

LINE_TAIL = with_b64("text") + SPLIT
LINE_HEAD = ["type", "schema"] + with_b64("path") + ["message_index", "offset", "line_no", "charset"] \
    + with_b64("?ignored")
SCHEMA = {
    "file": ["type", "schema"] + with_b64("path") + ["size", "kind"],
    "packet": ["type", "schema"] + with_b64("path") + ["offset", "variant", "orig", "dest", "product", "revision"]
              + with_b64("password") + ["capability", "created", "baud", "charset", "raw_base64"],
    "message": ["type", "schema"] + with_b64("path") + ["index", "offset", "orig", "dest", "attribute", "attributes",
                                                         "cost", "charset", "charset_source", "date", "to", "from",
                                                         "subject"],
    "line": LINE_HEAD + LINE_TAIL,
    "kludge": LINE_HEAD + with_b64("name", "value") + LINE_TAIL,
    "area": LINE_HEAD + with_b64("tag") + LINE_TAIL,
    "seen_by": LINE_HEAD + with_b64("value") + LINE_TAIL,
    "path_line": LINE_HEAD + with_b64("value") + LINE_TAIL,
    "text_end": ["type", "schema"] + with_b64("path") + ["message_index", "offset", "length", "terminated"]
                + with_b64("?ignored"),
    "bytes": ["type", "schema"] + with_b64("path") + ["kind", "offset", "length", "raw_base64"] + SPLIT,
    "problem": ["type", "schema"] + with_b64("path") + ["offset", "severity", "code", "message_index", "message", "?cause"],
    "end": ["type", "schema"] + with_b64("path") + ["offset", "ending", "messages", "trailer", "read_error",
                                                     "?raw_base64"],
    "summary": ["type", "schema", "files", "packets", "messages", "errors", "warnings", "archives"],
    "archive": ["type", "schema"] + with_b64("path") + ["size", "format"],
    "archive_end": ["type", "schema"] + with_b64("path") + ["members"],
}
NESTED = {
    "address": ["zone", "net", "node", "point"] + with_b64("domain"),
    "product": ["code"] + with_b64("name", "os", "type"),
    "string": ["offset"] + with_b64("text") + ["accepted", "?problem", "?raw_base64"],
}
ENDINGS = {"terminator", "unexpected_end", "incomplete_header", "no_text", "premature_end", "abandoned", "ended_run",
           "short_file", "not_a_packet"}

def fail(number, why, line=b""):
    print(f"line {number}: {why}: {line[:300]!r}", file=sys.stderr)
    sys.exit(1)

def keys_fit(keys, layout):
    i = 0
    for want in layout:
        optional = want.startswith(OPT)
        name = want[1:] if optional else want
        if i < len(keys) and keys[i] == name:
            i += 1
        elif not optional:
            return False
    return i == len(keys)

# The program's charset names as Python's codecs; None where Python has none (CP848). Python's
# mac_roman differs from the system's MACINTOSH at 0xC6 and 0xF0, and its UTF-8 decoder puts one
# U+FFFD for a broken sequence where vornex puts one per byte: both are compared less strictly.
RAW = sys.argv[1:] == ["--raw"]
CODECS = {"CP437": "cp437", "CP850": "cp850", "CP852": "cp852", "CP848": None, "CP866": "cp866",
          "CP1250": "cp1250", "CP1251": "cp1251", "CP1252": "cp1252", "CP10000": "mac_roman",
          "LATIN-1": "latin_1", "LATIN-2": "iso8859_2", "LATIN-5": "iso8859_9", "LATIN-9": "iso8859_15",
          "KOI8-R": "koi8_r", "KOI8-U": "koi8_u", "UTF-8": "utf-8", "ASCII": "ascii"}

def gives_back(data, charset, value):
    codec = CODECS[charset]
    if codec is None:
        return True
    decoded = data.decode(codec, errors="replace")
    if codec in ("utf-8", "ascii"):
        return decoded.replace("\ufffd", "") == value.replace("\ufffd", "")
    if codec == "mac_roman":
        return len(decoded) == len(value) and all(a == b or d in (0xC6, 0xF0)
                                                  for a, b, d in zip(decoded, value, data))
    return decoded == value

def encodes(value, charset):
    """The bytes the text gives back in its charset, or None when it gives none."""
    codec = CODECS[charset]
    if codec is None:
        return "" if all(ord(c) < 0x80 for c in value) else None
    try:
        return value.encode(codec)
    except UnicodeEncodeError:
        return None

def check_strings(obj, number, raw, charset=None):
    charset = obj.get("charset", charset)
    if charset is not None and charset not in CODECS:
        fail(number, f"unknown charset {charset}", raw)
    for key, value in obj.items():
        if key.endswith("_base64"):
            continue
        if isinstance(value, dict):
            check_strings(value, number, raw, charset)
        if not isinstance(value, str):
            continue
        b64 = obj.get(key + "_base64")
        named = "UTF-8" if key == "path" or charset is None else charset
        printable = all(0x20 <= ord(c) < 0x7F for c in value)
        if b64 is None:
            if RAW and not printable:
                fail(number, f"{key} holds a non-ASCII or control character without {key}_base64", raw)
            if encodes(value, named) is None:
                fail(number, f"{key} does not encode in {named} and has no {key}_base64", raw)
            continue
        data = base64.b64decode(b64, validate=True)
        if not gives_back(data, named, value):
            fail(number, f"{key}_base64 does not give back {key}", raw)
        if RAW and printable and data == value.encode("ascii"):
            fail(number, f"{key}_base64 beside printable ASCII", raw)
        if not RAW and CODECS[named] is not None and encodes(value, named) == data:
            fail(number, f"{key}_base64 beside a text that gives its bytes back", raw)

def main():
    data = sys.stdin.buffer.read()
    if not data.endswith(b"\n"):
        fail(0, "output does not end with a line feed", data[-80:])
    files = []
    archive = None  # the open archive's entry, while its members come
    archives = 0
    summary = None
    for number, raw in enumerate(data.split(b"\n")[:-1], 1):
        try:
            text = raw.decode("utf-8")
        except UnicodeDecodeError as e:
            fail(number, f"not UTF-8 ({e})", raw)
        try:
            pairs = json.loads(text, object_pairs_hook=lambda p: p)
            obj = json.loads(text)
        except ValueError as e:
            fail(number, f"not JSON ({e})", raw)
        keys = [k for k, _ in pairs]
        kind = obj.get("type")
        if kind not in SCHEMA or keys[:2] != ["type", "schema"] or obj["schema"] != 2:
            fail(number, "no known type and schema 2 first", raw)
        if not keys_fit(keys, SCHEMA[kind]):
            fail(number, f"keys {keys} do not fit the {kind} schema", raw)
        for name in ("orig", "dest"):
            if kind == "packet" and not keys_fit(list(obj[name]), NESTED["address"]):
                fail(number, f"{name} keys", raw)
        if kind == "packet" and not keys_fit(list(obj["product"]), NESTED["product"]):
            fail(number, "product keys", raw)
        for name in ("date", "to", "from", "subject"):
            field = obj.get(name) if kind == "message" else None
            if field is None:
                continue
            if not keys_fit(list(field), NESTED["string"]) or ("problem" in field) == field["accepted"] \
                    or ("raw_base64" in field) != ("problem" in field):
                fail(number, f"{name} keys", raw)
            if "raw_base64" in field:
                shown = base64.b64decode(field.get("text_base64", "")) if "text_base64" in field \
                    else encodes(field["text"], obj["charset"]) or b""
                if not base64.b64decode(field["raw_base64"], validate=True).startswith(shown):
                    fail(number, f"{name}'s shown bytes do not begin its raw bytes", raw)
        check_strings(obj, number, raw)
        if summary is not None:
            fail(number, "an object after the summary", raw)
        in_file = files and files[-1]["ending"] is None
        if kind == "archive":
            if in_file or archive is not None:
                fail(number, "an archive inside another file", raw)
            archive = {"path": obj["path"], "ending": "archive", "messages": None, "codes": []}
            archives += 1
        elif kind == "archive_end":
            if archive is None or in_file or obj["path"] != archive["path"]:
                fail(number, "an archive end outside its archive", raw)
            archive["messages"] = obj["members"]
            files.append(archive)
            archive = None
        elif kind == "file":
            if in_file:
                fail(number, "a file before the last one ended", raw)
            if archive is not None and not obj["path"].startswith(archive["path"] + ":"):
                fail(number, "a member whose path is not BUNDLE:MEMBER", raw)
            files.append({"path": obj["path"], "ending": None, "messages": None, "codes": []})
        elif kind == "summary":
            if archive is not None:
                fail(number, "the summary inside an archive", raw)
            summary = obj
        elif kind == "problem" and not in_file and archive is not None:
            if obj["path"] != archive["path"] and not obj["path"].startswith(archive["path"] + ":"):
                fail(number, "a problem outside its archive", raw)
            archive["codes"].append(obj["code"])
        else:
            if not in_file or obj["path"] != files[-1]["path"]:
                fail(number, "an object outside its file", raw)
            if kind == "problem":
                files[-1]["codes"].append(obj["code"])
            elif kind == "end":
                if obj["ending"] not in ENDINGS:
                    fail(number, "unknown ending", raw)
                files[-1]["ending"] = obj["ending"]
                files[-1]["messages"] = obj["messages"]
    if summary is None:
        fail(0, "no summary at the end")
    if files and files[-1]["ending"] is None:
        fail(0, "the last file has no end")
    if summary["files"] != len(files) - archives or summary["archives"] != archives:
        fail(0, "summary counts another number of files or archives")
    for f in files:
        print(f"{f['path']}\t{f['ending']}\t{f['messages']}\t{' '.join(f['codes'])}")
    print(json.dumps(summary))

main()
