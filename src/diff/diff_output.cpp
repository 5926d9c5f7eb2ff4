// One line a change: the path, the values in the report's terms, the messages and offsets.
#include "diff/diff_output.h"

#include <cinttypes>
#include <cstdio>
#include <string>

#include "json/json_lines.h"

namespace vornex {

namespace {

// Packet bytes as text that stays on its line: ^A for a kludge's mark, \xHH for other control
// bytes and for bytes from 0x80 up, as the report's diagnostics show them.
void append_escaped(std::string& out, std::string_view bytes, bool quoted) {
  // Read as unsigned, so that bytes from 0x80 up compare above 0x7F and print as two hex digits,
  // not as a negative number.
  for (unsigned char c : bytes) {
    if (c == 0x01) {
      out += "^A";
    } else if (c < 0x20 || c >= 0x7F || (quoted && (c == '"' || c == '\\'))) {
      // Four characters, as in \x0D, and the terminating null.
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
}

// Text of our own goes out as it is; packet bytes are quoted and escaped, so an empty string shows
// as "" and a quote within cannot end the value early.
std::string value_text(const std::string& value, bool packet_bytes, bool grunged) {
  if (!packet_bytes) return value;
  std::string out = "\"";
  append_escaped(out, value, true);
  out += "\"";
  if (grunged) out += " (grunged)";
  return out;
}

void append_place(std::string& out, const char* side, const std::optional<uint64_t>& index,
                  const std::optional<uint64_t>& offset, bool offsets) {
  // A side with nothing to show adds nothing, not even its letter, which lets the caller see that
  // the brackets stayed empty.
  if (!index && (!offset || !offsets)) return;
  // The space only parts the second place from the first: "[A#3@120 B#4@131]".
  if (out.back() != '[') out += ' ';
  out += side;
  if (index) (out += '#') += std::to_string(*index);
  if (offset && offsets) (out += '@') += std::to_string(*offset);
}

std::string range_text(uint64_t line, uint64_t count) {
  return std::to_string(count == 0 ? line - 1 : line) + "," + std::to_string(count);
}

}  // namespace

void write_changes_text(const std::vector<Change>& changes, const DiffIgnore& ignore, platform::OutputSink& out) {
  std::string line;
  for (const Change& c : changes) {
    line = c.path + ": ";
    if (c.path.ends_with(".text")) {
      if (c.lines.empty()) {
        uint64_t last = std::max(c.line_a + c.count_a, c.line_b + c.count_b) - 1;
        line += "text differs from line " + std::to_string(c.line_a) + " to " + std::to_string(std::max(last, c.line_a));
      } else {
        line += "@@ -" + range_text(c.line_a, c.count_a) + " +" + range_text(c.line_b, c.count_b) + " @@";
      }
    } else if (c.kind == ChangeKind::added) {
      line += "added " + value_text(c.b, c.packet_bytes, c.grunged_b);
    } else if (c.kind == ChangeKind::removed) {
      line += "removed " + value_text(c.a, c.packet_bytes, c.grunged_a);
    } else {
      line += value_text(c.a, c.packet_bytes, c.grunged_a) + " -> " + value_text(c.b, c.packet_bytes, c.grunged_b);
    }
    line += " [";
    append_place(line, "A", c.index_a, c.offset_a, !ignore.offsets);
    append_place(line, "B", c.index_b, c.offset_b, !ignore.offsets);
    if (line.back() == '[') {
      // No place was written, so the " [" just added is taken off again.
      line.resize(line.size() - 2);
    } else {
      line += "]";
    }
    line += "\n";
    for (const HunkLine& h : c.lines) {
      line.push_back(h.side);
      // Not quoted here, so quotes and backslashes of a text line stay as they are; control bytes
      // are still escaped, which keeps a hunk line on one output line.
      append_escaped(line, h.bytes, false);
      line += "\n";
    }
    out.write(line);
  }
}

void write_changes_json(const std::vector<Change>& changes, const DiffIgnore& ignore, Charset charset,
                        platform::OutputSink& out) {
  // Declared before the writer, which is constructed with it, and so destroyed after it.
  const CharsetTables tables;
  JsonLines json(out, tables);
  json.set_charset(charset);
  auto value = [&](const char* name, const Change& c, const std::string& v, bool present) {
    // A side without a value is null, which keeps it apart from a value that is there but empty.
    if (!present) return json.null(name);
    if (c.packet_bytes) return json.packet_string(name, v);
    json.text(name, v);
  };
  for (const Change& c : changes) {
    json.begin("change");
    json.text("path", c.path);
    json.text("change", c.kind == ChangeKind::added ? "added" : c.kind == ChangeKind::removed ? "removed" : "changed");
    json.number_or_null("index_a", c.index_a);
    json.number_or_null("index_b", c.index_b);
    if (!ignore.offsets) {
      json.number_or_null("offset_a", c.offset_a);
      json.number_or_null("offset_b", c.offset_b);
    }
    // A text too long to hold its lines has no values, only its range.
    const bool range_only = c.path.ends_with(".text") && c.lines.empty();
    value("a", c, c.a, c.kind != ChangeKind::added && !range_only);
    value("b", c, c.b, c.kind != ChangeKind::removed && !range_only);
    // Both flags are written when either is set, so a reader never finds just one of them.
    if (c.grunged_a || c.grunged_b) {
      json.boolean("grunged_a", c.grunged_a);
      json.boolean("grunged_b", c.grunged_b);
    }
    if (c.path.ends_with(".text")) {
      // The start is written as stored, also with a count of 0, where the text form would show the
      // line before.
      json.number("line_a", c.line_a);
      json.number("lines_a", c.count_a);
      json.number("line_b", c.line_b);
      json.number("lines_b", c.count_b);
      json.boolean("lines_held", !c.lines.empty());
    }
    json.end();
  }
}

}  // namespace vornex
