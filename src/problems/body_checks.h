// The rules over a message's text: repeated kludges, AREA, SEEN-BY and PATH, Origin, charsets.
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <vornex/charset.h>
#include <vornex/message_body.h>
#include <vornex/packet_decoder.h>

#include "check_codes.h"
#include "text_scan.h"

namespace vornex {

// Under an 8-bit charset, a text that is valid UTF-8 with fewer multi-byte sequences than this
// is taken for chance: short CP866 text often is valid UTF-8.
inline constexpr uint64_t SUSPECT_UTF8_SEQUENCES = 4;

// The first four are the kludges that may not repeat, in the order the rules name them.
enum class CheckedKludge : uint8_t { msgid, reply, chrs, charset, area, intl, fmpt, topt, other };
inline constexpr size_t REPEATABLE_KLUDGES = 4;

// Called for every kludge line: most names (PID, TZUTC, Via, PATH) are none of these.
inline CheckedKludge checked_kludge(std::string_view name) {
  const char* p = name.data();
  switch (name.size()) {
    case 4:
      if (std::memcmp(p, "AREA", 4) == 0) return CheckedKludge::area;
      if (std::memcmp(p, "CHRS", 4) == 0) return CheckedKludge::chrs;
      if (std::memcmp(p, "INTL", 4) == 0) return CheckedKludge::intl;
      if (std::memcmp(p, "FMPT", 4) == 0) return CheckedKludge::fmpt;
      if (std::memcmp(p, "TOPT", 4) == 0) return CheckedKludge::topt;
      return CheckedKludge::other;
    case 5:
      if (std::memcmp(p, "MSGID", 5) == 0) return CheckedKludge::msgid;
      if (std::memcmp(p, "REPLY", 5) == 0) return CheckedKludge::reply;
      return CheckedKludge::other;
    case 7: return std::memcmp(p, "CHARSET", 7) == 0 ? CheckedKludge::charset : CheckedKludge::other;
    default: return CheckedKludge::other;
  }
}

// A net/node address with its zone and point, as an Origin line or a MSGID writes it.
struct FtnAddress {
  uint32_t zone, net, node, point;
  bool operator==(const FtnAddress& o) const {  // spelled out: the installed headers are C++17
    return zone == o.zone && net == o.net && node == o.node && point == o.point;
  }
};

// "Z:N/F[.P][@DOMAIN]" at the start of `text`, which is left after it; none when it is not one.
std::optional<FtnAddress> read_ftn_address(std::string_view& text);

// Looks at a text once, as it comes: the leading lines of its first chunk, every byte for the
// charset rules (one vector scan while the text is ASCII), the lines at its end (read backwards
// from the last chunk) and the kludge lines the view hands over. Problems go into `found`, each
// with its offset; the caller puts them in file order.
class BodyChecks {
 public:
  explicit BodyChecks(std::vector<Problem>& found) : found_(found) {}

  // The leading lines of a text's first chunk (at `offset`), read before begin() and chunk()
  // rather than by chunk(): where the charset kludges among them settle the charset, that
  // decision goes into `decision`, and true.
  bool read_ahead(uint64_t offset, std::string_view bytes, Charset fallback, CharsetDecision& decision);
  // A new message's text, with the charset decided from the kludges at its start.
  void begin(const CharsetDecision& decision);
  // Each chunk of the text, before its lines are looked at.
  void chunk(const TextChunkEvent& event);
  // The first part of each kludge line the rules act on (AREA and the repeatable ones; others
  // are passed over), in file order, with its name as checked_kludge() tells it.
  void kludge(const BodyLine& line, CheckedKludge name);
  // The size of the FTN address that begins the value of the leading MSGID whose line is at
  // `offset` with a value of `value_size` bytes, as the Origin rule read it; 0 when that line
  // was not read so.
  size_t msgid_address_size(uint64_t offset, size_t value_size) const {
    return msgid_ && offset == msgid_offset_ && value_size == msgid_value_size_ ? msgid_address_size_ : 0;
  }
  // The leading kludge lines of the text's first chunk, each ended by a CR, in file order; the
  // bytes of the chunk they and the AREA lines among them fill, up to the start of a line.
  struct LeadingLine {
    uint64_t offset;
    std::string_view bytes;
  };
  const std::vector<LeadingLine>& leading_kludges() const { return leading_; }
  size_t leading_read() const { return leading_read_; }

 private:
  enum class CharsetRule { none, ascii, utf8, eight_bit, undeclared };
  struct TailLine {
    BodyLineKind kind;
    uint64_t offset;
    std::string_view bytes;
  };

  void start_leading();
  void leading_lines(uint64_t offset, std::string_view text);
  void scan_charset(const TextChunkEvent& event);
  void end_charset(bool open);
  uint64_t line_start(uint64_t offset, std::string_view bytes, size_t at) const;
  void keep_tail(uint64_t offset, std::string_view bytes);
  size_t walk_tail(uint64_t offset, std::string_view bytes, size_t end, TailLine& origin);
  void check_tail(uint64_t offset, std::string_view bytes);
  void check_tail_order();
  struct SeenByFault {
    size_t line;  // among the SEEN-BY lines
    std::string address, after;
    bool twice;
  };
  void check_seen_by_order();
  std::optional<SeenByFault> judge_seen_by() const;
  void check_origin(uint64_t offset, std::string_view line);
  void check_chrs_level(const BodyLine& line);
  void add(Problem problem) { found_.push_back(std::move(problem)); }

  std::vector<Problem>& found_;

  struct Repeatable {  // MSGID, REPLY, CHRS, CHARSET
    uint64_t first;
    bool seen, told;
  };
  Repeatable repeatable_[4] = {};
  bool area_told_ = false;

  std::optional<FtnAddress> msgid_;
  // The MSGID's address as written, for the Origin rule: in the first chunk, which a one-chunk
  // text's rules never outlive, else in msgid_copy_ from the first chunk's end.
  std::string_view msgid_text_;
  std::string msgid_copy_;
  size_t msgid_address_size_ = 0;  // msgid_text_'s size, which outlives any chunk
  std::vector<LeadingLine> leading_;
  size_t leading_read_ = 0;
  bool read_ahead_ = false;  // the first chunk's leading lines were read before it came
  LeadingCharset charset_;
  size_t first_kludge_ = 0;  // in the first chunk, once a kludge line is read there
  uint64_t msgid_offset_ = 0;  // of the MSGID line, and the size of its value as read
  size_t msgid_value_size_ = 0;

  CharsetRule rule_ = CharsetRule::none;
  Charset named_ = Charset::cp437;
  Utf8Check utf8_;
  uint64_t line_start_ = 0;  // of the line the current chunk began inside
  bool seen_high_ = false;
  uint64_t first_high_line_ = 0;

  std::string tail_;  // the lines a chunk ended with that may belong to the text's last lines
  uint64_t tail_offset_ = 0;
  bool tail_cut_ = false;  // tail_ lost its beginning: its first line is a fragment
  std::string joined_;
  std::string seen_by_judged_;  // the SEEN-BY lines judged last, each ended by a CR
  std::optional<SeenByFault> seen_by_verdict_;
  std::string chrs_sound_;  // the last CHRS value found sound
  std::vector<TailLine> lines_;  // the last lines, in file order once read
  // The last text's end from the CR before its last lines, and what the order rules found
  // there (offsets from its start); whether it holds one.
  std::string tail_bytes_;
  std::vector<Problem> tail_found_;
  bool tail_known_ = false;
};

}  // namespace vornex
