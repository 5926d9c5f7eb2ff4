// Fuzz target: arbitrary bytes decoded as a packet, twice in one run, through the JSON view and
// the records view into memory (and into a failing sink), every line parsed and held to the
// schema's rules, and the JSON built back by --build's reader into the input's bytes.
#include <rapidjson/document.h>

#include <cerrno>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "build/packet_assembler.h"
#include "inputs/input_walker.h"
#include "json/json_consumer.h"
#include "json/message_records.h"
#include "memory_output.h"
#include "view_harness.h"

namespace {

using namespace vornex;
using namespace view_fuzz;
using rapidjson::Value;

bool base64_decode(std::string_view in, std::string& out) {
  static const std::string_view ALPHABET = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  if (in.size() % 4 != 0) return false;
  out.clear();
  for (size_t i = 0; i < in.size(); i += 4) {
    unsigned bits = 0;
    int pad = 0;
    for (size_t j = 0; j < 4; ++j) {
      char c = in[i + j];
      size_t v = ALPHABET.find(c);
      if (c == '=' && i + 4 == in.size() && j >= 2) {
        ++pad;
        v = 0;
      } else if (v == std::string_view::npos || pad != 0) {
        return false;
      }
      bits = bits << 6 | static_cast<unsigned>(v);
    }
    out += static_cast<char>(bits >> 16);
    if (pad < 2) out += static_cast<char>(bits >> 8 & 0xFF);
    if (pad < 1) out += static_cast<char>(bits & 0xFF);
  }
  return true;
}

size_t code_points(std::string_view utf8) {
  size_t n = 0;
  for (char c : utf8) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

bool printable_ascii(std::string_view s) {
  for (char c : s) {
    if (c < 0x20 || c > 0x7E) return false;
  }
  return true;
}

std::string_view str(const Value& v) { return {v.GetString(), v.GetStringLength()}; }

// A string K_base64 follows its K and gives at least one byte per character (one in an 8-bit
// charset, one to four in UTF-8), and only bytes that are not printable ASCII need it; the same
// for every object inside. `path` gets the bytes of the key "path".
void check_strings(const Value& object, std::string* path) {
  for (auto m = object.MemberBegin(); m != object.MemberEnd(); ++m) {
    std::string_view key = str(m->name);
    if (key == "raw_base64") {
      // Every byte a grunged string's field takes, beside its text.
      std::string raw;
      REQUIRE(m->value.IsString() && base64_decode(str(m->value), raw));
      continue;
    }
    if (key.ends_with("_base64")) {
      REQUIRE(m != object.MemberBegin() && str((m - 1)->name) == key.substr(0, key.size() - 7));
      continue;
    }
    if (m->value.IsObject()) check_strings(m->value, nullptr);
    if (m->value.IsArray()) {
      for (const Value& e : m->value.GetArray()) REQUIRE(e.IsString() && printable_ascii(str(e)));
    }
    if (!m->value.IsString()) continue;
    auto next = m + 1;
    std::string bytes;
    if (next != object.MemberEnd() && str(next->name) == std::string(key) + "_base64") {
      REQUIRE(next->value.IsString() && base64_decode(str(next->value), bytes));
      REQUIRE(code_points(str(m->value)) <= bytes.size() && !printable_ascii(bytes));
    } else {
      bytes = str(m->value);
    }
    if (path != nullptr && key == "path") *path = bytes;
  }
}

uint64_t count_of(const Value& o, const char* key) {
  REQUIRE(o.HasMember(key) && o[key].IsUint64());
  return o[key].GetUint64();
}

// Every offset in the object and the objects inside it lies within the input.
void check_offsets(const Value& object, uint64_t limit) {
  for (auto m = object.MemberBegin(); m != object.MemberEnd(); ++m) {
    if (str(m->name) == "offset") REQUIRE(m->value.IsUint64() && m->value.GetUint64() <= limit);
    if (m->value.IsObject()) check_offsets(m->value, limit);
  }
}

// The codes of the rules over a message's text.
constexpr std::string_view TEXT_RULES =
    " kludge-repeated area-misplaced seen-by-unsorted seen-by-after-path origin-mismatch charset-undeclared"
    " charset-invalid chrs-level charset-suspect ";

// The file's kind, as its `file` object must say it.
std::string_view expected_kind(const Input& in) {
  if (in.packet.size() < vornex::PACKET_HEADER_SIZE) return in.failing_source ? "unreadable" : "short_file";
  return (static_cast<uint8_t>(in.packet[18]) | static_cast<uint8_t>(in.packet[19]) << 8) != 2 ? "not_a_packet"
                                                                                                 : "packet";
}

void check_output(const std::string& out, const Input& in, const vornex::PacketEndEvent& end,
                  const vornex::JsonView& json, int files) {
  enum class State { before_file, in_file, after_summary } state = State::before_file;
  std::vector<std::vector<std::string_view>> per_file;
  uint64_t errors = 0, warnings = 0, message_index = 0;
  bool message_seen = false;
  for (std::string_view line : lines_of(out)) {
    REQUIRE(state != State::after_summary);
    rapidjson::Document d;
    d.Parse<rapidjson::kParseValidateEncodingFlag>(line.data(), line.size());
    REQUIRE(!d.HasParseError() && d.IsObject() && d.MemberCount() >= 2);
    auto first = d.MemberBegin();
    REQUIRE(str(first->name) == "type" && first->value.IsString());
    REQUIRE(str((first + 1)->name) == "schema" && (first + 1)->value.IsUint() && (first + 1)->value.GetUint() == 2);
    const std::string type(str(first->value));
    std::string path;
    check_strings(d, &path);
    check_offsets(d, in.packet.size());
    if (type == "summary") {
      REQUIRE(state == State::before_file);
      REQUIRE(count_of(d, "files") == static_cast<uint64_t>(files));
      REQUIRE(count_of(d, "messages") == end.messages * files);
      REQUIRE(count_of(d, "packets") == (end.how == vornex::Ending::short_file || end.how == vornex::Ending::not_a_packet
                                             ? 0
                                             : static_cast<uint64_t>(files)));
      REQUIRE(count_of(d, "errors") == errors && count_of(d, "warnings") == warnings && json.errors() == errors);
      state = State::after_summary;
      continue;
    }
    REQUIRE(path == in.path);
    if (type == "file") {
      REQUIRE(state == State::before_file);
      REQUIRE(d["size"].IsNull() != in.size_known);
      if (in.size_known) REQUIRE(d["size"].GetUint64() == in.packet.size());
      REQUIRE(str(d["kind"]) == expected_kind(in));
      per_file.emplace_back();
      message_index = 0;
      message_seen = false;
      state = State::in_file;
    } else {
      REQUIRE(state == State::in_file);
      if (type == "packet") {
        REQUIRE(per_file.back().size() == 1);
      } else if (type == "message") {
        REQUIRE(count_of(d, "index") == ++message_index);
        message_seen = true;
      } else if (type == "line" || type == "kludge" || type == "area" || type == "seen_by" || type == "path_line" ||
                 type == "text_end") {
        REQUIRE(message_seen && count_of(d, "message_index") == message_index);
      } else if (type == "bytes") {
        std::string raw;
        REQUIRE(base64_decode(str(d["raw_base64"]), raw) && raw.size() == count_of(d, "length") && raw.size() <= 8192);
      } else if (type == "problem") {
        std::string_view severity = str(d["severity"]);
        REQUIRE(severity == "error" || severity == "warning");
        (severity == "error" ? errors : warnings) += 1;
        REQUIRE(d["message_index"].IsNull() || d["message_index"].GetUint64() <= message_index);
        // A cause is one plain sentence; the rules over a text belong to its message.
        if (d.HasMember("cause")) REQUIRE(d["cause"].GetStringLength() != 0 && printable_ascii(str(d["cause"])));
        if (TEXT_RULES.find(" " + std::string(str(d["code"])) + " ") != std::string_view::npos) {
          REQUIRE(!d["message_index"].IsNull());
        }
      } else if (type == "end") {
        // The last object of a file says how its packet ended.
        REQUIRE(str(d["ending"]) == vornex::ending_name(vornex::view_ending(end)) && count_of(d, "messages") == end.messages);
        REQUIRE(count_of(d, "offset") == end.offset);
        REQUIRE(d["read_error"].IsNull() == (end.error == 0));
        state = State::before_file;
      } else {
        REQUIRE(!"an object of no known type");
      }
    }
    per_file.back().push_back(line);
  }
  REQUIRE(state == State::after_summary && per_file.size() == static_cast<size_t>(files));
  // Nothing of one file leaks into the next: the same bytes give the same lines.
  for (const auto& lines : per_file) REQUIRE(lines == per_file.front());
}

constexpr int FILES = 2;

// The view over FILES copies of the packet into `fd`; the sink's error and the errors counted.
struct Run {
  int error;
  uint64_t errors;
};

// What --json writes, --build reads: each file built back from the output alone is the input's
// bytes, unless the output says they are not in it (an unreadable file; one that is not a
// packet, without --raw).
void check_rebuild(const std::string& out, const Input& in) {
  const std::string_view kind = expected_kind(in);
  if (kind == "unreadable" || (kind == "not_a_packet" && !in.raw)) return;
  static const vornex::CharsetTables tables;
  fuzz_build::MemoryOutput built;
  vornex::PacketAssembler assembler(built, tables, 0);
  std::vector<char> line;
  uint64_t number = 0;
  bool ok = true;
  for (std::string_view text : lines_of(out)) {
    line.assign(text.begin(), text.end());
    line.resize(text.size() + vornex::LINE_PADDING, '\0');
    ok = ok && assembler.line(++number, line.data(), text.size());
  }
  ok = ok && assembler.finish();
  if (!ok) {
    const vornex::BuildError& e = *assembler.error();
    std::fprintf(stderr, "--build refuses --json's output: %llu: %s: %s\n", static_cast<unsigned long long>(e.line),
                 e.key.c_str(), e.what.c_str());
  }
  REQUIRE(ok && built.files.size() == static_cast<size_t>(FILES));
  for (const std::string& file : built.files) REQUIRE(file == in.packet);
}

// The records view: one object per message, of the record's keys in their order, its offsets
// within the input and its length theirs; the same records for each copy of the file.
void check_records(const std::string& out, const Input& in, uint64_t message_starts) {
  static constexpr const char* KEYS[] = {"path", "index", "offset", "attribute", "attributes", "cost", "date", "to",
                                         "from", "subject", "charset", "text", "area", "msgid", "reply", "orig",
                                         "dest", "end_offset", "length", "problems", "lossless"};
  std::vector<std::string_view> lines = lines_of(out);
  REQUIRE(lines.size() == message_starts * FILES);
  for (size_t i = 0; i < lines.size(); ++i) {
    rapidjson::Document d;
    d.Parse<rapidjson::kParseValidateEncodingFlag>(lines[i].data(), lines[i].size());
    REQUIRE(!d.HasParseError() && d.IsObject());
    const Value& record = d;
    auto m = record.MemberBegin();
    REQUIRE(m != record.MemberEnd() && str(m->name) == "type" && m->value.IsString() && str(m->value) == "record");
    ++m;
    REQUIRE(m != record.MemberEnd() && str(m->name) == "schema" && m->value.IsUint() && m->value.GetUint() == 2);
    ++m;
    for (const char* key : KEYS) {
      REQUIRE(m != record.MemberEnd() && str(m->name) == key);
      // A string that does not give its bytes back is followed by them.
      if (++m != record.MemberEnd() && str(m->name) == std::string(key) + "_base64") ++m;
    }
    REQUIRE(m == record.MemberEnd());
    std::string path;
    check_strings(d, &path);
    REQUIRE(path == in.path);
    check_offsets(d, in.packet.size());
    REQUIRE(count_of(d, "index") == i % message_starts + 1);
    const uint64_t offset = count_of(d, "offset"), end = count_of(d, "end_offset");
    REQUIRE(offset <= end && end <= in.packet.size() && count_of(d, "length") == end - offset);
    REQUIRE(d["lossless"].IsBool() && d["problems"].IsArray());
    REQUIRE(d["text"].IsNull() || d["text"].IsString());
    // Nothing of one file leaks into the next.
    if (i >= message_starts) REQUIRE(lines[i] == lines[i - message_starts]);
  }
}

Run run_json(const Input& in, int fd, std::string* out) {
  auto sink = std::make_unique<platform::OutputSink>(fd);
  vornex::JsonView json(*sink, in.fallback, in.raw);
  vornex::PacketEndEvent end{};
  for (int i = 0; i < FILES; ++i) {
    end = decode_file(json.consumer(), in, [&](vornex::ByteReader& reader) {
      std::optional<uint64_t> size;
      if (in.size_known) size = in.packet.size();
      json.consumer().on_input_begin(vornex::begin_input(in.path, in.path, size, reader, false));
    }).end;
  }
  json.consumer().on_run_end();
  sink->flush();
  if (out != nullptr) {
    *out = contents_of(fd);
    check_output(*out, in, end, json, FILES);
    check_rebuild(*out, in);
  }
  return {sink->error(), json.errors()};
}

// The records of FILES copies into `fd`, checked when `out` is given; the sink's error.
int run_records(const Input& in, int fd, std::string* out) {
  auto sink = std::make_unique<platform::OutputSink>(fd);
  vornex::RecordsView records(*sink, in.fallback);
  uint64_t message_starts = 0;
  for (int i = 0; i < FILES; ++i) {
    message_starts = decode_file(records.consumer(), in, [&](vornex::ByteReader& reader) {
      records.consumer().on_input_begin(vornex::begin_input(in.path, in.path, std::nullopt, reader, false));
    }).message_starts;
  }
  records.consumer().on_run_end();
  sink->flush();
  if (out != nullptr) {
    *out = contents_of(fd);
    check_records(*out, in, message_starts);
  }
  return sink->error();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::optional<Input> in = parse_input(data, size, true);
  if (!in) return 0;
  std::string out;
  Run memory = run_json(*in, empty_memory_fd(), &out);
  REQUIRE(memory.error == 0);
  if (in->full_sink) {
    // A full disk: the first failed write is kept, and the view counts what it found all the same.
    Run full = run_json(*in, full_fd(), nullptr);
    REQUIRE(full.error == ENOSPC && full.errors == memory.errors);
  }
  std::string records;
  REQUIRE(run_records(*in, empty_memory_fd(), &records) == 0);
  if (in->full_sink) REQUIRE(run_records(*in, full_fd(), nullptr) == (records.empty() ? 0 : ENOSPC));
  return 0;
}
