// Seeded generator of sound and damaged packets: cuts, flips, tails, resync runs, grunged strings.
#include "damaged_packets.h"

#include <string_view>

#include "packet_builder.h"

namespace vornex {

namespace {

// Builds a list of named packets, some sound and most broken in a chosen way, for running a packet
// reader over many inputs. A few sound bases are made first; they are then cut short, altered in
// place, given random tails or split by junk, while other groups build their packets from nothing.
// Each random group starts its own generator from a fixed seed, so changing one group leaves the
// bytes of the others as they were. Names carry the group and its numbers, so a failing packet can
// be made again. fnv1a64 condenses a string to one number for comparing.
constexpr size_t CHUNK = 8192;
// Date, addressee, sender and subject, in packet order and with the NUL counted: a date of 19
// characters needs 20.
constexpr size_t FIELD_WIDTH[] = {20, 36, 36, 72};

struct Base {
  std::string name;
  std::string bytes;
  std::vector<size_t> boundaries;  // offsets where a message or the terminator starts
};

// Text of printable bytes, with a CR every `line` bytes when `line` is not 0.
std::string filler(size_t length, size_t line) {
  std::string s;
  s.reserve(length);
  for (size_t i = 0; i < length; ++i) {
    // Testing `line` against 0 first avoids a remainder by zero. With 72, the CRs fall at offsets
    // 71, 143 and so on.
    s.push_back(line != 0 && i % line == line - 1 ? '\r' : static_cast<char>('a' + i % 26));
  }
  return s;
}

// Takes the builder by value, so it can append freely. Each offset is noted before its message is
// added, and the terminator's comes last; the list is therefore never empty, which add_resyncs
// needs to draw from it.
Base base_of(const std::string& name, PacketBuilder header, const std::vector<Message>& messages) {
  Base b{name, "", {}};
  for (const Message& m : messages) {
    b.boundaries.push_back(header.bytes().size());
    header.message(m);
  }
  b.boundaries.push_back(header.bytes().size());
  header.end();
  b.bytes = header.bytes();
  return b;
}

std::vector<Base> bases() {
  Message plain;
  Message busy;
  busy.attribute = 0x0181;
  busy.cost = 0xFFFF;
  busy.origNet = 0xFFFF;
  busy.subject = std::string("\x01Re: test \xe9", 11);
  busy.text = "Line one\r\nLine\x01two\x8d\ttab\x7f\rlast line\n\rend";
  Message empty;
  empty.to = "";
  empty.text = "";
  Message kludges;
  kludges.text = "\x01MSGID: 2:280/1 1234abcd\rAREA:TEST\r\x01PID: X 1\rBody\r--- \r * Origin: x (2:280/1)\r"
                 "SEEN-BY: 280/1\r\x01PATH: 280/1\r";
  Message long_text;
  // 8292 bytes, so this text goes past one chunk.
  long_text.text = filler(CHUNK + 100, 72);

  std::vector<Base> all;
  all.push_back(base_of("two", PacketBuilder().two_plus().origZone(2).destZone(2).origNet(280).origNode(1)
                                   .destNet(280).destNode(5).origPoint(3).password("SECRET"),
                        {plain, busy, empty}));
  all.push_back(base_of("fsc45", PacketBuilder().baud(2).qOrigZone(2).qDestZone(2).origNet(5020).destNet(5020)
                                     .year(7).month(9).header_chars(38, "fidonet").header_chars(46, "fidonet"),
                        {kludges}));
  all.push_back(base_of("stone", PacketBuilder().qOrigZone(1).origNet(1).destNet(2).productCodeLo(0x1A)
                                     .revisionMajor(3).password("PW12345678"),
                        {plain, empty}));
  all.push_back(base_of("fsc48", PacketBuilder().capWord(0x0001).capValid(0x0100).origNet(0xFFFF).auxNet(280)
                                     .origZone(2).origPoint(5).productCodeHi(1).productCodeLo(2),
                        {busy, long_text}));
  return all;
}

// Zero comes up at least a quarter of the time and 2 at least an eighth, since those bytes make up
// the terminator and the message type word. Evenly drawn bytes would seldom form either.
uint8_t biased_byte(SplitMix64& rng) {
  switch (rng.below(8)) {
    case 0:
    case 1:
      return 0;
    case 2:
      return 2;
    case 3:
      return static_cast<uint8_t>(0x20 + rng.below(0x5F));
    default:
      return static_cast<uint8_t>(rng.below(256));
  }
}

std::string random_bytes(SplitMix64& rng, size_t length) {
  std::string s;
  for (size_t i = 0; i < length; ++i) s.push_back(static_cast<char>(biased_byte(rng)));
  return s;
}

// A string field's content: mostly printable, now and then a control or high byte.
std::string random_text(SplitMix64& rng, size_t length) {
  std::string s;
  for (size_t i = 0; i < length; ++i) {
    // Of 20 draws, one gives a control byte from 1 to 31, one a high byte, one a CR and the rest
    // printable characters. Zero cannot occur, so a NUL stands only where the caller adds it.
    uint64_t k = rng.below(20);
    char c = k == 0 ? static_cast<char>(1 + rng.below(31)) : k == 1 ? static_cast<char>(0x80 + rng.below(128))
             : k == 2 ? '\r' : static_cast<char>(0x20 + rng.below(0x5F));
    s.push_back(c);
  }
  return s;
}

// Leans towards the limit. For width 36, a quarter are exactly 35, the longest that fits with its
// NUL, a quarter fall in 34 to 38, and half in 0 to 35.
size_t field_length(SplitMix64& rng, size_t width) {
  switch (rng.below(4)) {
    case 0:
      return width - 1;
    case 1:
      return width - 2 + rng.below(5);
    default:
      return rng.below(width);
  }
}

std::string label(const char* kind, size_t a) { return std::string(kind) + "_" + std::to_string(a); }

void add_cuts(std::vector<NamedPacket>& out, const Base& b) {
  // Every length from 0 up to one byte short of the whole, so the uncut packet is not among them.
  for (size_t cut = 0; cut < b.bytes.size(); ++cut) {
    out.push_back({"cut_" + b.name + "_" + std::to_string(cut), b.bytes.substr(0, cut)});
  }
}

void add_long_texts(std::vector<NamedPacket>& out) {
  for (size_t length : {CHUNK - 2, CHUNK - 1, CHUNK, CHUNK + 1, CHUNK + 2, 2 * CHUNK - 1, 2 * CHUNK,
                        2 * CHUNK + 1, 3 * CHUNK}) {
    for (size_t line : {size_t{0}, size_t{79}}) {
      Message m;
      m.text = filler(length, line);
      PacketBuilder p;
      p.message(m).message(Message{}).end();
      std::string tag = std::to_string(length) + "_" + std::to_string(line);
      out.push_back({"longtext_" + tag, p.bytes()});
      // The text runs into the end of the file, with and without its NUL, and cut near chunks.
      size_t text_start = 58 + 14 + 20 + 6 + 9 + 6;
      // Ends right after the last text byte, without the NUL. text_start is 113 and rests on the
      // default strings of Message, so it must change if their lengths do.
      out.push_back({"longtext_eof_" + tag, p.bytes().substr(0, text_start + length)});
      for (size_t back : {size_t{1}, size_t{2}}) {
        out.push_back({"longtext_cut" + std::to_string(back) + "_" + tag,
                       p.bytes().substr(0, text_start + length - back)});
      }
    }
  }
  // A CR on either side of a chunk boundary, and a control byte right at it.
  for (size_t at : {CHUNK - 2, CHUNK - 1, CHUNK, CHUNK + 1, CHUNK + 78, CHUNK + 79}) {
    for (char c : {'\r', '\x01', '\n'}) {
      Message m;
      // 200 bytes past the chunk leave room for the furthest position, offset 79 of the second
      // chunk.
      m.text = filler(CHUNK + 200, 0);
      m.text[at] = c;
      out.push_back({"boundary_" + std::to_string(at) + "_" + std::to_string(static_cast<int>(c)),
                     PacketBuilder().message(m).end().bytes()});
    }
  }
}

void add_grunged(std::vector<NamedPacket>& out) {
  for (size_t field = 0; field < 4; ++field) {
    size_t width = FIELD_WIDTH[field];
    for (size_t length : {size_t{0}, size_t{1}, width - 2, width - 1, width, width + 1, width + 5}) {
      // Variant 0 is a plain string with its NUL, variant 1 leaves the NUL out so the string runs
      // into what follows, and variant 2 keeps the NUL but puts 0x02 in the middle.
      for (int variant = 0; variant < 3; ++variant) {
        bool nul = variant != 1;
        Message m;
        std::string s = filler(length, 0);
        if (variant == 2 && length > 0) s[length / 2] = '\x02';
        std::string* slots[] = {&m.date, &m.to, &m.from, &m.subject};
        PacketBuilder p;
        p.message_head(m);
        for (size_t f = 0; f < 4; ++f) {
          if (f == field) {
            p.raw(s);
            if (nul) p.raw(std::string(1, '\0'));
          } else {
            p.cstring(*slots[f]);
          }
        }
        p.cstring(m.text).message(Message{}).end();
        out.push_back({"grunged_f" + std::to_string(field) + "_" + std::to_string(length) + "_v" +
                           std::to_string(variant),
                       p.bytes()});
      }
    }
  }
}

void add_not_packets(std::vector<NamedPacket>& out) {
  // 0x0200 is the right type, 2, with its bytes swapped. The rest of each packet is sound, so only
  // the type word can make it differ.
  for (uint16_t type : {0, 1, 3, 0x0200, 0xFFFF}) {
    out.push_back({label("type", type), PacketBuilder().packetType(type).message(Message{}).end().bytes()});
  }
}

void add_flips(std::vector<NamedPacket>& out, const std::vector<Base>& all) {
  SplitMix64 rng(0x7E57F11Bu);
  for (size_t i = 0; i < 1500; ++i) {
    const Base& b = all[rng.below(all.size())];
    std::string bytes = b.bytes;
    size_t flips = 1 + rng.below(4);
    for (size_t k = 0; k < flips; ++k) {
      // Most flips fall after the header, where the walker lives.
      size_t at = rng.one_in(5) ? rng.below(58) : 58 + rng.below(bytes.size() - 58);
      // Either a new byte or one inverted bit; the length stays the same. A new byte may equal the
      // old one, so a packet can come out unchanged.
      bytes[at] = static_cast<char>(rng.one_in(2) ? biased_byte(rng) : bytes[at] ^ (1 << rng.below(8)));
    }
    out.push_back({label("flip", i), bytes});
  }
}

void add_tails(std::vector<NamedPacket>& out, const std::vector<Base>& all) {
  SplitMix64 rng(0x7A115EEDu);
  for (size_t i = 0; i < 300; ++i) {
    const Base& b = all[rng.below(all.size())];
    // The + 1 lets the cut fall at the very end, which puts the random bytes after a whole packet.
    // The header is always kept.
    size_t cut = 58 + rng.below(b.bytes.size() - 58 + 1);
    out.push_back({label("tail", i), b.bytes.substr(0, cut) + random_bytes(rng, rng.below(400))});
  }
}

void add_resyncs(std::vector<NamedPacket>& out, const std::vector<Base>& all) {
  SplitMix64 rng(0x5E5C0001u);
  for (size_t i = 0; i < 300; ++i) {
    const Base& b = all[rng.below(all.size())];
    size_t at = b.boundaries[rng.below(b.boundaries.size())];
    std::string junk;
    size_t length = 1 + rng.below(40);
    for (size_t k = 0; k < length; ++k) {
      // Runs of damage mostly avoid the two words that end a resync, so they last.
      uint8_t c = rng.one_in(6) ? biased_byte(rng) : static_cast<uint8_t>(3 + rng.below(253));
      junk.push_back(static_cast<char>(c));
    }
    out.push_back({label("resync", i), b.bytes.substr(0, at) + junk + b.bytes.substr(at)});
  }
}

void add_random_packets(std::vector<NamedPacket>& out) {
  SplitMix64 rng(0xFAC75EEDu);
  for (size_t i = 0; i < 400; ++i) {
    PacketBuilder p;
    for (size_t at = 0; at < 58; at += 2) p.header16(at, static_cast<uint16_t>(rng.next()));
    // Has to come after the loop, which fills the whole header, type word included, with random
    // words.
    p.packetType(2);
    switch (rng.below(4)) {
      case 0:
        p.baud(2);
        break;
      case 1:
        p.capWord(0x0001).capValid(rng.one_in(2) ? 0x0100 : 0x0001);
        break;
      case 2:
        p.capWord(0x0001).capValid(0x0100).origNet(0xFFFF);
        break;
      default:
        break;
    }
    if (rng.one_in(3)) p.productCodeLo(0x1A).productCodeHi(0);
    size_t messages = rng.below(5);
    for (size_t m = 0; m < messages; ++m) {
      // The odd type word is drawn from 0 to 4, so it can still be 2, or 0 and end the packet
      // early.
      p.word(rng.one_in(15) ? static_cast<uint16_t>(rng.below(5)) : 2);
      for (int w = 0; w < 6; ++w) p.word(static_cast<uint16_t>(rng.next()));
      for (size_t width : FIELD_WIDTH) {
        p.raw(random_text(rng, field_length(rng, width)));
        if (!rng.one_in(12)) p.raw(std::string(1, '\0'));
      }
      size_t text = rng.one_in(10) ? CHUNK - 3 + rng.below(7) : rng.below(300);
      p.raw(random_text(rng, text));
      if (!rng.one_in(10)) p.raw(std::string(1, '\0'));
    }
    std::string bytes = p.bytes();
    switch (rng.below(6)) {
      case 0:
        break;  // no terminator
      case 1:
        bytes += random_bytes(rng, rng.below(50));
        break;
      case 2:
        bytes += std::string("\0", 1);
        break;
      default:
        bytes += std::string("\0\0", 2);
        if (rng.one_in(3)) bytes += std::string(rng.below(20), '\0');
        break;
    }
    out.push_back({label("random", i), bytes});
  }
}

}  // namespace

std::vector<NamedPacket> damaged_packets() {
  std::vector<NamedPacket> out;
  std::vector<Base> all = bases();
  for (const Base& b : all) {
    // This base holds the text of 8292 bytes; cutting it at every length would add over 8000
    // packets, many of them several kilobytes long.
    if (b.name != "fsc48") add_cuts(out, b);
  }
  add_long_texts(out);
  add_grunged(out);
  add_not_packets(out);
  add_flips(out, all);
  add_tails(out, all);
  add_resyncs(out, all);
  add_random_packets(out);
  return out;
}

// 64-bit FNV-1a: the byte is mixed in before the multiplication, which wraps modulo 2^64. Reading
// through unsigned char keeps bytes above 0x7F from being sign-extended into the upper bits.
uint64_t fnv1a64(const std::string& bytes) {
  uint64_t h = 0xCBF29CE484222325ull;
  for (unsigned char c : bytes) {
    h ^= c;
    h *= 0x100000001B3ull;
  }
  return h;
}

}  // namespace vornex
