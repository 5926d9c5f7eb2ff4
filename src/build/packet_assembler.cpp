// The objects of the JSON Lines schema turned back into bytes, one object at a time.
#include "build/packet_assembler.h"

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "build/view_lines.h"

namespace vornex {

namespace {

using rapidjson::Value;

constexpr unsigned PARSE_FLAGS = rapidjson::kParseValidateEncodingFlag | rapidjson::kParseIterativeFlag;
static_assert(LINE_PADDING >= VIEW_LINE_ROOM + 1, "a line's NUL and the room its reader reads past it");
// The text of view lines given to the writer at once, at most.
constexpr size_t TEXT_BATCH = 32 << 10;
// Objects of the schema nest three deep; more is no input of ours.
constexpr int MAX_DEPTH = 8;
constexpr const char* STRING_KEYS[] = {"date", "to", "from", "subject"};
constexpr const char* MONTHS[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// A fault in the input: thrown only inside this file, caught where a line is taken.
struct Bad {
  std::string key;
  std::string what;
};

[[noreturn]] void bad(std::string key, std::string what) { throw Bad{std::move(key), std::move(what)}; }

const char* kind_of(const Value& v) {
  switch (v.GetType()) {
    case rapidjson::kNullType: return "null";
    case rapidjson::kFalseType:
    case rapidjson::kTrueType: return "a boolean";
    case rapidjson::kObjectType: return "an object";
    case rapidjson::kArrayType: return "an array";
    case rapidjson::kStringType: return "a string";
    default: return "a number";
  }
}

bool too_deep(const Value& v, int depth) {
  if (depth > MAX_DEPTH) return true;
  if (v.IsObject()) {
    for (const auto& member : v.GetObject()) {
      if (too_deep(member.value, depth + 1)) return true;
    }
  } else if (v.IsArray()) {
    for (const Value& item : v.GetArray()) {
      if (too_deep(item, depth + 1)) return true;
    }
  }
  return false;
}

// One object of the input and the path of keys that leads to it, for what an error names.
class Object {
 public:
  Object(const Value& value, std::string path) : v_(value), path_(std::move(path)) {}

  std::string key(const char* name) const { return path_.empty() ? name : path_ + "." + name; }
  const Value* find(const char* name) const {
    auto it = v_.FindMember(name);
    return it == v_.MemberEnd() ? nullptr : &it->value;
  }
  bool has(const char* name) const { return find(name) != nullptr; }

  // A number; null stands for a missing one.
  uint64_t number(const char* name, uint64_t lowest, uint64_t highest, std::optional<uint64_t> fallback) const {
    const Value* v = find(name);
    if (v == nullptr || v->IsNull()) {
      if (!fallback) bad(key(name), "is missing");
      return *fallback;
    }
    if (!v->IsNumber()) bad(key(name), std::string("a number belongs here, not ") + kind_of(*v));
    if (v->IsUint64() && v->GetUint64() >= lowest && v->GetUint64() <= highest) return v->GetUint64();
    if (!v->IsUint64() && !v->IsInt64()) bad(key(name), "a whole number belongs here");
    std::string text = v->IsUint64() ? std::to_string(v->GetUint64()) : std::to_string(v->GetInt64());
    bad(key(name), text + " is out of its range " + std::to_string(lowest) + "-" + std::to_string(highest));
  }
  uint16_t word(const char* name, std::optional<uint16_t> fallback) const {
    return static_cast<uint16_t>(number(name, 0, 0xFFFF, fallback));
  }
  int16_t signed_word(const char* name, int16_t fallback) const {
    const Value* v = find(name);
    if (v == nullptr || v->IsNull()) return fallback;
    if (!v->IsNumber()) bad(key(name), std::string("a number belongs here, not ") + kind_of(*v));
    if (v->IsInt64() && v->GetInt64() >= -32768 && v->GetInt64() <= 32767) return static_cast<int16_t>(v->GetInt64());
    if (!v->IsInt64()) bad(key(name), "a whole number in the range -32768-32767 belongs here");
    bad(key(name), std::to_string(v->GetInt64()) + " is out of its range -32768-32767");
  }
  bool flag(const char* name, bool fallback) const {
    const Value* v = find(name);
    if (v == nullptr) return fallback;
    if (!v->IsBool()) bad(key(name), std::string("true or false belongs here, not ") + kind_of(*v));
    return v->GetBool();
  }
  std::optional<std::string_view> text(const char* name) const {
    const Value* v = find(name);
    if (v == nullptr) return std::nullopt;
    if (!v->IsString()) bad(key(name), std::string("a string belongs here, not ") + kind_of(*v));
    return std::string_view(v->GetString(), v->GetStringLength());
  }
  std::optional<std::string_view> text_or_null(const char* name) const {
    const Value* v = find(name);
    return v == nullptr || v->IsNull() ? std::nullopt : text(name);
  }
  // A nested object; nothing when the key is missing or null.
  std::optional<Object> object(const char* name) const {
    const Value* v = find(name);
    if (v == nullptr || v->IsNull()) return std::nullopt;
    if (!v->IsObject()) bad(key(name), std::string("an object belongs here, not ") + kind_of(*v));
    return Object(*v, key(name));
  }
  std::string bytes64(const char* name) const {
    std::optional<std::string_view> encoded = text(name);
    if (!encoded) bad(key(name), "is missing");
    std::optional<std::string> bytes = decode_base64(*encoded);
    if (!bytes) bad(key(name), "is not base64");
    return *bytes;
  }

 private:
  const Value& v_;
  std::string path_;
};

Charset charset_of(const Object& o, Charset fallback) {
  std::optional<std::string_view> name = o.text("charset");
  if (!name) return fallback;
  std::optional<Charset> charset = find_charset(*name);
  if (!charset) bad(o.key("charset"), "names no charset vornex knows: '" + std::string(*name) + "'");
  return *charset;
}

}  // namespace

std::string message_date(std::time_t moment) {
  std::tm t{};
  gmtime_r(&moment, &t);
  char text[32];
  std::snprintf(text, sizeof text, "%02d %s %02d  %02d:%02d:%02d", t.tm_mday, MONTHS[t.tm_mon], t.tm_year % 100,
                t.tm_hour, t.tm_min, t.tm_sec);
  return text;
}

struct PacketAssembler::State {
  State(BuildOutput& out, const CharsetTables& tables, std::time_t moment) : output(out), codec(tables), now(moment) {}

  BuildOutput& output;
  TextCodec codec;
  std::time_t now;
  rapidjson::Document document;

  // The file being built.
  bool file_open = false;
  std::string file_kind;
  std::optional<PacketWriter> writer;
  bool header_written = false, terminated = false;
  PacketInfo header_info{};
  PacketHeader header_raw;
  // The message being built.
  bool message_open = false;
  bool message_cut = false;        // the file ended inside its fixed part or strings
  bool text_unterminated = false;  // its text_end said the file ended before a NUL
  Charset charset = Charset::cp437;
  bool pending_cr = false;  // a line ended; its CR goes out before what follows it
  std::optional<uint64_t> last_line_offset;
  uint64_t last_line_length = 0;
  std::string scratch;

  void object(const Value& root);
  void file(const Object& o);
  void packet(const Object& o);
  void message(const Object& o);
  void text_line(const Object& o, const std::string& type);
  // A line's bytes: what comes before it (the CR that ends the last, bytes passed over), then
  // the line itself (a kludge's ^A and its text); `offset` is where the input says it stood.
  void put_line(bool first_part, bool more, std::string_view before, std::string_view bytes,
                std::optional<uint64_t> offset);
  void text_end(const Object& o);
  // `end`, where the input says the text ends, when it says so.
  void end_text(std::string_view ignored, std::optional<uint64_t> end, bool closed);
  // A line in the view's own form; false, with nothing done, when the full parser must say
  // what is wrong with it (a character its charset cannot hold).
  bool view_line(const ViewLine& v);
  ViewLineReader lines;
  ViewLine line_read;  // the last line read, its fields set anew by each
  std::string unescaped;
  // An object in the view's own form from `at` that ends at `end`, or in a block at a line feed
  // before it, taken: the end of it; null when it is none, or the full parser must say what
  // is wrong with it (ViewLineReader::read()).
  const char* view_object(const char* at, const char* end, bool in_block);
  // A message in the view's own form, as view_line() takes a line.
  bool view_message(const ViewMessage& m);
  std::string message_strings[4];
  // Into `out`: the bytes of a string of the view's form in `in`; false when a character has none.
  bool view_string(const ViewString& v, Charset in, std::string& out);
  void bytes(const Object& o);
  void end(const Object& o);
  // `ended`: by an end object, which says how; else the packet gets its terminator.
  void finish_file(bool ended);
  uint64_t files = 0;
  void close_message();
  void open_implicit_file();

  // The writer, once the view lines' text held back has gone to it.
  PacketWriter& w() {
    if (held_size != 0) flush_text();
    return *writer;
  }
  // The text of lines in the view's form, given to the writer many lines at a time: the first
  // held_size bytes, and room after them for a line.
  std::vector<char> held_text = std::vector<char>(TEXT_BATCH);
  size_t held_size = 0;
  void flush_text() {
    const bool written = writer->text({held_text.data(), held_size});
    held_size = 0;
    check(written);
  }
  void check(bool written) {
    if (!written) bad(w().error()->field, w().error()->reason);
  }
  // A string key's bytes: its K_base64 when that decodes to its text, else the text encoded.
  std::string string_bytes(const Object& o, const char* name, Charset in) {
    std::optional<std::string_view> text = o.text(name);
    const std::string b64 = std::string(name) + "_base64";
    if (!text) bad(o.key(name), "is missing");
    if (o.has(b64.c_str())) {
      std::string raw = o.bytes64(b64.c_str());
      if (codec.decode(raw, in) == *text) return raw;
    }
    std::string out;
    size_t at = 0;
    if (!codec.encode(*text, in, out, at)) {
      bad(o.key(name), "character " + std::to_string(at + 1) + " has no byte in " + std::string(charset_name(in)));
    }
    return out;
  }
  void emit_text(std::string_view bytes) { check(w().text(bytes)); }
};

PacketAssembler::PacketAssembler(BuildOutput& output, const CharsetTables& tables, std::time_t now)
    : state_(std::make_unique<State>(output, tables, now)) {}

PacketAssembler::~PacketAssembler() = default;

const char* PacketAssembler::State::view_object(const char* at, const char* end, bool in_block) {
  // Taken only when it ends where the line does: at `end`, or at a line feed before it.
  const auto whole = [&](const char* after) {
    return after != nullptr && (in_block ? after < end && *after == '\n' : after == end);
  };
  if (message_open && !message_cut && !text_unterminated) {
    if (const char* after = lines.read(at, end, line_read); whole(after) && view_line(line_read)) return after;
  }
  ViewMessage m;
  if (const char* after = read_view_message(at, end, m); whole(after) && view_message(m)) return after;
  return nullptr;
}

size_t PacketAssembler::view_lines(uint64_t& number, const char* at, const char* end) {
  if (error_) return 0;
  const char* const start = at;
  try {
    while (at < end) {
      const char* after = state_->view_object(at, end, true);
      if (after == nullptr) break;
      ++number;
      at = after + 1;
    }
  } catch (const Bad& e) {
    // The writer's failure, which the line would meet again.
    error_ = BuildError{number + 1, e.key, e.what};
  }
  return static_cast<size_t>(at - start);
}

bool PacketAssembler::line(uint64_t number, char* text, size_t length) {
  if (error_) return false;
  State& s = *state_;
  try {
    std::string_view view(text, length);
    text[length] = '\0';
    if (s.view_object(text, text + length, false) != nullptr) return true;
    if (view.find_first_not_of(" \t\r") == std::string_view::npos) return true;
    // The last line's values are done with: their memory is taken back, so it stays flat.
    s.document.SetNull();
    s.document.GetAllocator().Clear();
    s.document.ParseInsitu<PARSE_FLAGS>(text);
    if (s.document.HasParseError()) {
      bad("", std::string("not JSON: ") + rapidjson::GetParseError_En(s.document.GetParseError()) + " at byte " +
                  std::to_string(s.document.GetErrorOffset() + 1));
    }
    if (!s.document.IsObject()) bad("", std::string("an object belongs on each line, not ") + kind_of(s.document));
    if (too_deep(s.document, 1)) bad("", "objects nested more than " + std::to_string(MAX_DEPTH) + " deep");
    s.object(s.document);
    return true;
  } catch (const Bad& e) {
    error_ = BuildError{number, e.key, e.what};
    return false;
  }
}

bool PacketAssembler::finish() {
  if (error_) return false;
  try {
    if (state_->file_open) state_->finish_file(false);
    if (state_->files == 0) bad("", "the input holds no packet");
    return true;
  } catch (const Bad& e) {
    error_ = BuildError{0, e.key, e.what};
    return false;
  }
}

void PacketAssembler::State::object(const Value& root) {
  Object o(root, "");
  std::optional<std::string_view> type = o.text("type");
  if (!type) bad("type", "is missing");
  if (o.has("schema")) {
    uint64_t version = o.number("schema", 0, UINT64_MAX, std::nullopt);
    if (version != 1 && version != 2) bad("schema", "version " + std::to_string(version) + " is not one vornex reads (1 or 2)");
  }
  const std::string t(*type);
  if (t == "file") return file(o);
  if (t == "packet") return packet(o);
  if (t == "message") return message(o);
  if (t == "record") {
    // A record of --json=messages is a message with its text in one string, exact only when
    // it says so.
    if (!o.flag("lossless", true)) {
      bad("lossless", "the record's text is not its bytes' exact image; --json writes them");
    }
    return message(o);
  }
  if (t == "line" || t == "kludge" || t == "area" || t == "seen_by" || t == "path_line" || t == "path") {
    return text_line(o, t);
  }
  if (t == "text_end") return text_end(o);
  if (t == "bytes") return bytes(o);
  if (t == "end") return end(o);
  // What a view says about the bytes, not the bytes.
  if (t == "problem" || t == "summary" || t == "archive" || t == "archive_end") return;
  bad("type", "'" + t + "' is no type of the schema");
}

void PacketAssembler::State::file(const Object& o) {
  if (file_open) finish_file(false);
  std::string name;
  if (o.has("path_base64")) {
    name = o.bytes64("path_base64");
  } else if (std::optional<std::string_view> path = o.text("path")) {
    name = *path;
  }
  file_kind = std::string(o.text("kind").value_or("packet"));
  if (file_kind == "unreadable") bad("kind", "the file could not be read when this was written: its bytes are not here");
  std::string why;
  PacketSink* sink = output.begin_file(name, why);
  if (sink == nullptr) bad("path", why);
  writer.emplace(*sink);
  file_open = true;
  ++files;
  header_written = terminated = message_open = message_cut = text_unterminated = pending_cr = false;
}

void PacketAssembler::State::open_implicit_file() {
  if (file_open) return;
  std::string why;
  PacketSink* sink = output.begin_file("", why);
  if (sink == nullptr) bad("", why);
  writer.emplace(*sink);
  file_open = true;
  ++files;
  file_kind = "packet";
  header_written = terminated = message_open = message_cut = text_unterminated = pending_cr = false;
}

void PacketAssembler::State::packet(const Object& o) {
  open_implicit_file();
  if (header_written) bad("type", "a second packet object in one file");
  const Charset header_charset = charset_of(o, Charset::cp437);
  std::optional<PacketInfo> raw_info;
  if (o.has("raw_base64")) {
    std::string raw = o.bytes64("raw_base64");
    if (raw.size() != PACKET_HEADER_SIZE) bad("raw_base64", "holds " + std::to_string(raw.size()) + " bytes, not 58");
    std::memcpy(header_raw.bytes, raw.data(), PACKET_HEADER_SIZE);
    raw_info = read_packet_info(header_raw);
  }
  // Each field as the object gives it, else as the raw bytes read, else its default; a field
  // that differs from the raw bytes means the header was edited, and is written anew.
  bool edited = false;
  auto differs = [&edited](bool d) { edited = edited || d; };
  PacketFields f;
  if (std::optional<std::string_view> name = o.text("variant")) {
    std::optional<Variant> v = find_variant(*name);
    if (!v) bad("variant", "'" + std::string(*name) + "' is none of FTS-0001, FSC-0039, FSC-0045 and FSC-0048");
    f.variant = *v;
    if (raw_info) differs(*v != raw_info->variant);
  } else if (raw_info) {
    f.variant = raw_info->variant;
  }
  for (const char* side : {"orig", "dest"}) {
    WriterAddress& a = std::strcmp(side, "orig") == 0 ? f.orig : f.dest;
    const Address* r = raw_info ? (std::strcmp(side, "orig") == 0 ? &raw_info->orig : &raw_info->dest) : nullptr;
    std::optional<Object> address = o.object(side);
    if (!address && !r) bad(side, "is missing");
    auto field = [&](const char* name, uint16_t raw_value) {
      uint16_t value = address ? address->word(name, r ? std::optional<uint16_t>(raw_value) : uint16_t{0}) : raw_value;
      if (r) differs(value != raw_value);
      return value;
    };
    a.zone = field("zone", r ? r->zone : 0);
    a.net = field("net", r ? r->net : 0);
    a.node = field("node", r ? r->node : 0);
    a.point = field("point", r ? r->point : 0);
    if (address && address->text_or_null("domain")) {
      a.domain = string_bytes(*address, "domain", header_charset);
    } else if (r && (!address || !address->has("domain"))) {
      a.domain = std::string(r->domain);
    }
    if (r) differs(a.domain != r->domain);
  }
  if (std::optional<Object> product = o.object("product")) {
    f.product_code = product->word("code", raw_info ? raw_info->product_code : uint16_t{0});
  } else if (raw_info) {
    f.product_code = raw_info->product_code;
  }
  f.revision = o.word("revision", raw_info ? raw_info->revision : uint16_t{0});
  f.password = o.has("password") ? string_bytes(o, "password", header_charset)
                                 : raw_info ? std::string(raw_info->password) : std::string();
  f.baud = o.word("baud", raw_info ? raw_info->baud : uint16_t{0});
  if (raw_info) {
    differs(f.product_code != raw_info->product_code || f.revision != raw_info->revision ||
            f.password != raw_info->password || f.baud != raw_info->baud);
  }
  if (std::optional<Object> capability = o.object("capability")) {
    f.capability_word = capability->word("word", raw_info ? raw_info->capability_word : uint16_t{1});
    if (raw_info) {
      differs(*f.capability_word != raw_info->capability_word ||
              capability->word("valid_copy", raw_info->capability_valid) != raw_info->capability_valid);
    }
  } else if (raw_info) {
    f.capability_word = raw_info->capability_word;
  }
  // The two variants without a capability word show 0 there.
  if ((f.variant == Variant::fsc0045 || f.variant == Variant::stoneage) && f.capability_word == uint16_t{0}) {
    f.capability_word.reset();
  }
  if (f.variant != Variant::fsc0045) {
    std::tm t{};
    gmtime_r(&now, &t);
    PacketDate d = raw_info ? PacketDate{raw_info->year, raw_info->month, raw_info->day, raw_info->hour,
                                         raw_info->minute, raw_info->second}
                            : PacketDate{static_cast<uint16_t>(t.tm_year + 1900), static_cast<uint16_t>(t.tm_mon),
                                         static_cast<uint16_t>(t.tm_mday), static_cast<uint16_t>(t.tm_hour),
                                         static_cast<uint16_t>(t.tm_min), static_cast<uint16_t>(t.tm_sec)};
    if (std::optional<Object> created = o.object("created")) {
      PacketDate given{created->word("year", d.year),     created->word("month", d.month),
                       created->word("day", d.day),       created->word("hour", d.hour),
                       created->word("minute", d.minute), created->word("second", d.second)};
      differs(raw_info && std::memcmp(&given, &d, sizeof d) != 0);
      d = given;
    }
    f.created = d;
  }
  if (!raw_info || edited) {
    if (std::optional<WriteError> e = encode_packet_header(f, header_raw.bytes)) bad(e->field, e->reason);
  }
  check(w().header_bytes(header_raw.bytes));
  // The views point into header_raw, which stays as long as the file.
  header_info = read_packet_info(header_raw);
  header_written = true;
}

void PacketAssembler::State::close_message() {
  if (!message_open) return;
  if (message_cut || text_unterminated) bad("type", "nothing of a packet can follow a message the file ended in");
  if (pending_cr) emit_text("\r");
  pending_cr = false;
  check(w().end_message());
  message_open = false;
}

void PacketAssembler::State::message(const Object& o) {
  if (!header_written) bad("type", "a message comes only after its packet object");
  close_message();
  if (terminated) bad("type", "a message after the packet's terminator");
  charset = charset_of(o, Charset::cp437);
  MessageFields f;
  const PacketInfo& h = header_info;
  bool fixed_cut = false;
  for (const char* side : {"orig", "dest"}) {
    const bool orig = std::strcmp(side, "orig") == 0;
    const Value* v = o.find(side);
    if (v != nullptr && v->IsNull()) {
      fixed_cut = true;
      continue;
    }
    std::optional<Object> address = o.object(side);
    uint16_t net = address ? address->word("net", orig ? h.orig.net : h.dest.net) : (orig ? h.orig.net : h.dest.net);
    uint16_t node = address ? address->word("node", orig ? h.orig.node : h.dest.node) : (orig ? h.orig.node : h.dest.node);
    (orig ? f.orig_net : f.dest_net) = net;
    (orig ? f.orig_node : f.dest_node) = node;
  }
  f.attribute = o.word("attribute", uint16_t{0});
  f.cost = o.signed_word("cost", 0);
  message_open = true;
  message_cut = text_unterminated = pending_cr = false;
  last_line_offset.reset();
  if (fixed_cut) {
    // The fixed part's bytes, as far as there are any, come with the end.
    check(w().raw(std::string_view("\x02\x00", 2)));
    message_cut = true;
    return;
  }
  // Each string as a person writes it (a string), as the view writes it (an object), or null
  // where the file ended before it.
  std::string owned[4];
  std::string strings;  // every byte the strings take, for a message with a damaged one
  bool sound = true;
  for (size_t i = 0; i < 4; ++i) {
    const char* name = STRING_KEYS[i];
    const Value* v = o.find(name);
    if (v != nullptr && v->IsNull()) {
      message_cut = true;
      break;
    }
    if (v == nullptr) {
      owned[i] = i == 0 ? message_date(now) : i == 1 ? "All" : i == 2 ? "vornex" : "";
      strings += owned[i] + '\0';
    } else if (v->IsString()) {
      owned[i] = string_bytes(o, name, charset);
      strings += owned[i] + '\0';
    } else {
      if (!v->IsObject()) bad(name, std::string("a string or an object belongs here, not ") + kind_of(*v));
      std::optional<Object> field = o.object(name);
      std::string text = string_bytes(*field, "text", charset);
      if (field->flag("accepted", true)) {
        owned[i] = text;
        strings += text + '\0';
      } else {
        // A damaged string is its bytes as they stood: as far as the next field, which
        // begins one byte after what it shows.
        std::string raw = field->bytes64("raw_base64");
        owned[i] = text;
        strings += raw.substr(0, std::min(raw.size(), text.size() + 1));
        sound = false;
      }
    }
  }
  f.date = owned[0];
  f.to = owned[1];
  f.from = owned[2];
  f.subject = owned[3];
  if (message_cut) {
    char head[MESSAGE_FIXED_PART];
    const uint16_t words[] = {2, f.orig_node, f.dest_node, f.orig_net, f.dest_net, f.attribute, static_cast<uint16_t>(f.cost)};
    for (size_t i = 0; i < 7; ++i) {
      head[2 * i] = static_cast<char>(words[i] & 0xFF);
      head[2 * i + 1] = static_cast<char>(words[i] >> 8);
    }
    check(w().raw(std::string_view(head, sizeof head)));
    check(w().raw(strings));
    return;
  }
  try {
    check(sound ? w().message(f) : w().message_with_raw_strings(f, strings));
  } catch (Bad& e) {
    if (!e.key.empty() && o.find(e.key.c_str()) != nullptr && o.find(e.key.c_str())->IsObject()) e.key += ".text";
    throw;
  }
  if (std::optional<std::string_view> text = o.text("text")) {
    std::string bytes;
    size_t at = 0;
    if (!codec.encode(*text, charset, bytes, at)) {
      bad("text", "character " + std::to_string(at + 1) + " has no byte in " + std::string(charset_name(charset)));
    }
    emit_text(bytes);
  }
}

void PacketAssembler::State::text_line(const Object& o, const std::string& type) {
  if (!message_open || message_cut || text_unterminated) bad("type", "a text line comes only inside a message");
  const uint64_t part = o.number("part", 0, UINT64_MAX, uint64_t{0});
  const bool more = o.flag("more", false);
  // What comes before the line (the last line's CR, bytes passed over), then the line.
  std::string before, bytes;
  if (part == 0) {
    if (pending_cr) before += '\r';
    pending_cr = false;
    if (o.has("ignored")) before += string_bytes(o, "ignored", charset);
    if (type == "kludge" || type == "path_line" || type == "path") bytes += '\x01';
  }
  if (o.has("text")) {
    bytes += string_bytes(o, "text", charset);
  } else if (part == 0) {
    // A line written by hand from its parts.
    std::string value = o.has("value") ? string_bytes(o, "value", charset) : std::string();
    if (type == "kludge") {
      bytes += string_bytes(o, "name", charset) + ": " + value;
    } else if (type == "area") {
      bytes += "AREA:" + string_bytes(o, "tag", charset);
    } else if (type == "seen_by") {
      bytes += "SEEN-BY: " + value;
    } else if (type == "path_line" || type == "path") {
      bytes += "PATH: " + value;
    } else {
      bad("text", "is missing");
    }
  } else {
    bad("text", "is missing");
  }
  if (bytes.find('\0') != std::string::npos) bad("text", "holds a NUL, which would end the text there");
  std::optional<uint64_t> offset;
  if (part == 0 && o.has("offset")) offset = o.number("offset", 0, UINT64_MAX, std::nullopt);
  put_line(part == 0, more, before, bytes, offset);
}

void PacketAssembler::State::put_line(bool first_part, bool more, std::string_view before, std::string_view bytes,
                                      std::optional<uint64_t> offset) {
  if (first_part) {
    last_line_offset = offset;
    last_line_length = 0;
  }
  last_line_length += bytes.size();
  if (!before.empty()) emit_text(before);
  emit_text(bytes);
  pending_cr = !more;
}

bool PacketAssembler::State::view_line(const ViewLine& v) {
  if (v.kind == ViewLine::Kind::text_end) {
    end_text({}, v.offset, v.terminated);
    return true;
  }
  // The last line's CR, the ^A, the line, held back with the lines before them. No character
  // takes more bytes in its charset than in the view, where an escape takes two.
  const size_t room = 2 + v.text.size() + TextCodec::ENCODE_ROOM;
  if (held_text.size() - held_size < room) held_text.resize(held_size + room);
  char* to = held_text.data() + held_size;
  if (pending_cr) *to++ = '\r';
  char* const line = to;
  if (v.marked) *to++ = '\x01';
  if (v.plain) {
    std::memcpy(to, v.text.data(), v.text.size());
    to += v.text.size();
  } else {
    std::string_view utf8 = v.text;
    if (v.escaped) {
      unescape_into(v.text, unescaped);
      utf8 = unescaped;
    }
    if (size_t at = 0; !codec.encode(utf8, charset, to, at)) return false;
  }
  last_line_offset = v.offset;
  last_line_length = static_cast<uint64_t>(to - line);
  pending_cr = true;
  held_size = static_cast<size_t>(to - held_text.data());
  if (held_size >= TEXT_BATCH) flush_text();
  return true;
}

bool PacketAssembler::State::view_string(const ViewString& v, Charset in, std::string& out) {
  out.clear();
  if (v.plain) {
    out.append(v.text);
    return true;
  }
  std::string_view utf8 = v.text;
  if (v.escaped) {
    unescape_into(v.text, unescaped);
    utf8 = unescaped;
  }
  size_t at = 0;
  return codec.encode(utf8, in, out, at);
}

bool PacketAssembler::State::view_message(const ViewMessage& m) {
  // Whatever would be an error is left to message(), to say as it says it.
  if (!header_written || terminated || (message_open && (message_cut || text_unterminated))) return false;
  const std::optional<Charset> in = find_charset(m.charset);
  if (!in) return false;
  for (size_t i = 0; i < 4; ++i) {
    if (!view_string(m.strings[i], *in, message_strings[i])) return false;
  }
  MessageFields f;
  f.orig_net = m.orig_net;
  f.orig_node = m.orig_node;
  f.dest_net = m.dest_net;
  f.dest_node = m.dest_node;
  f.attribute = m.attribute;
  f.cost = m.cost;
  f.date = message_strings[0];
  f.to = message_strings[1];
  f.from = message_strings[2];
  f.subject = message_strings[3];
  if (check_message_strings(f)) return false;
  close_message();
  charset = *in;
  message_open = true;
  message_cut = text_unterminated = pending_cr = false;
  last_line_offset.reset();
  check(w().message(f));
  return true;
}

void PacketAssembler::State::text_end(const Object& o) {
  if (!message_open || message_cut || text_unterminated) bad("type", "a text_end comes only after a message");
  std::string ignored = o.has("ignored") ? string_bytes(o, "ignored", charset) : std::string();
  std::optional<uint64_t> end;
  if (pending_cr && last_line_offset && o.has("offset")) end = o.number("offset", 0, UINT64_MAX, std::nullopt);
  end_text(ignored, end, o.flag("terminated", true));
}

void PacketAssembler::State::end_text(std::string_view ignored, std::optional<uint64_t> end, bool closed) {
  if (pending_cr) {
    // Whether the last line ended in a CR is where the text ends against where that line
    // does; a last line whose length was edited keeps its CR.
    bool cr = true;
    if (last_line_offset && end) cr = *end != *last_line_offset + last_line_length + ignored.size();
    if (cr) emit_text("\r");
    pending_cr = false;
  }
  if (!ignored.empty()) emit_text(ignored);
  if (closed) {
    check(w().end_message());
    message_open = false;
  } else {
    text_unterminated = true;
  }
}

void PacketAssembler::State::bytes(const Object& o) {
  if (!file_open) bad("type", "bytes come only inside a file");
  std::string kind(o.text("kind").value_or(""));
  std::string data = o.bytes64("raw_base64");
  if (kind == "resync") {
    if (!header_written || terminated) bad("kind", "a resync run lies only between a packet's messages");
    close_message();
    check(w().raw(data));
  } else if (kind == "trailer") {
    if (!header_written) bad("kind", "a trailer follows only a packet");
    close_message();
    if (!terminated) check(w().end());
    terminated = true;
    check(w().raw(data));
  } else if (kind == "ignored") {
    if (!message_open || message_cut || text_unterminated) bad("kind", "bytes a text passes over lie only in a text");
    if (pending_cr) emit_text("\r");
    pending_cr = false;
    emit_text(data);
  } else if (kind == "file") {
    if (header_written) bad("kind", "a file's bytes belong to a file that is not a packet");
    check(w().raw(data));
  } else {
    bad("kind", "'" + kind + "' is none of resync, trailer, ignored and file");
  }
}

void PacketAssembler::State::end(const Object& o) {
  if (!file_open) bad("type", "an end comes only after its file");
  std::string ending(o.text("ending").value_or("terminator"));
  if (ending == "terminator") {
    if (!header_written) bad("ending", "a terminator ends only a packet");
    close_message();
    if (!terminated) check(w().end());
    terminated = true;
  }
  if (o.has("raw_base64")) check(w().raw(o.bytes64("raw_base64")));
  finish_file(true);
}

void PacketAssembler::State::finish_file(bool ended) {
  if (!ended && header_written && !terminated) {
    // A hand-written packet ends where its input, or the next file, begins.
    close_message();
    check(w().end());
    terminated = true;
  }
  if (w().written() == 0 && (file_kind == "not_a_packet" || file_kind == "unreadable")) {
    bad("kind", "the file is not a packet, and its bytes are not in the input (vornex --json --raw writes them)");
  }
  file_open = false;
  std::string why;
  if (!output.end_file(why)) bad("", why);
}

}  // namespace vornex
