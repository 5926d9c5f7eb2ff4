// Writes the starting corpus of the fuzz targets, built in code from the packet builder.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "packet_builder.h"

namespace fs = std::filesystem;

namespace {

using namespace vornex;

// Binary mode keeps the CR, LF and 0x1A bytes of a seed as they were built. The stream is a
// temporary, so the file is flushed and closed before the call returns.
void write(const fs::path& dir, const std::string& name, const std::string& bytes) {
  std::ofstream(dir / name, std::ios::binary) << bytes;
}

// The packet target takes a mode byte and a key script before the packet.
std::string with_script(unsigned char mode, const std::string& keys, const std::string& packet) {
  // The length goes into a single byte, so a script can hold at most 255 keys. Mode 1 with keys
  // "N" gives 01 01 4E, then the packet.
  return std::string(1, static_cast<char>(mode)) + static_cast<char>(keys.size()) + keys + packet;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: make_seeds PACKET_DIR PRODUCT_DIR DECODER_DIR JSON_DIR CHECK_DIR\n");
    return 2;
  }
  fs::path packets(argv[1]);
  fs::path products(argv[2]);
  fs::path decoder(argv[3]);
  // Opening an output stream creates no directories, so each one has to exist before the first
  // write; one that is already there is left as it is.
  fs::create_directories(packets);
  fs::create_directories(products);
  fs::create_directories(decoder);
  fs::path json(argv[4]);
  fs::path check(argv[5]);
  fs::create_directories(json);
  fs::create_directories(check);

  Message plain;
  Message flagged;
  flagged.attribute = 0x0101;
  flagged.cost = 0xFFFF;
  flagged.text = "Line one\r\nLine two\x01\x7f\xe9\rAnd a long one " + std::string(200, 'z') + "\r";
  Message grunged;
  grunged.date = "short date";
  grunged.to = std::string(40, 'T');
  Message big;
  big.text = std::string(8192, 'b') + "\rtail\r";

  std::string stoneage = PacketBuilder().message(plain).message(flagged).end().bytes();
  std::string fsc0039 = PacketBuilder().two_plus().productCodeLo(0x1A).message(grunged).end().bytes();
  std::string fsc0045 = PacketBuilder().baud(2).message(big).end().bytes();
  std::string fsc0048 = PacketBuilder().capWord(1).capValid(1).origNet(0xFFFF).raw("\x01\x02").message(plain).end().bytes();
  std::string cut = stoneage.substr(0, stoneage.size() - 9);

  const std::string packets_list[] = {stoneage, fsc0039, fsc0045, fsc0048, cut};
  // The low two bits pick the output: 0 null, 1 full device, 2 the 80x25 screen, 3 the 5x20 one. 2
  // | 4 adds nonstop, and 3 | 8 adds the captured legend.
  const unsigned char modes[] = {0, 1, 2, 3, 2 | 4, 3 | 8};
  const std::string scripts[] = {"", "N", " SAa?P ", "AAAA"};
  int n = 0;
  for (const std::string& p : packets_list) {
    for (unsigned char mode : modes) {
      // n runs on across both loops, so the script shifts from packet to packet: seed-2 is
      // stoneage in mode 2 with " SAa?P ", seed-8 is fsc0039 in mode 2 with no keys.
      const std::string& keys = scripts[n % 4];
      write(packets, "seed-" + std::to_string(n++), with_script(mode, keys, p));
    }
  }

  // The decoder target takes an options byte (trailer, capacity, read sizes) and a verdict script.
  std::string trailing = PacketBuilder().message(plain).raw("\x07\x01\x05").message(flagged).end().bytes() +
                         std::string("\0\x1a\0", 3);
  struct DecoderSeed {
    const std::string& packet;
    unsigned char options;
    std::string verdicts;
  };
  // Tiny and chunk reads are values of one field starting at bit 4, so a seed takes one or the
  // other; or-ing them would make a third value, 15.
  const unsigned char trailer = 1, odd_capacity = 2 << 1, tiny_reads = 5 << 4, chunk_reads = 10 << 4;
  const DecoderSeed decoder_seeds[] = {
      {stoneage, 0, ""},
      {stoneage, trailer | odd_capacity | tiny_reads, std::string(4, '\0') + '\2'},
      {fsc0039, chunk_reads, ""},
      {fsc0039, odd_capacity, std::string(9, '\0') + '\3'},
      {fsc0045, odd_capacity | chunk_reads, std::string(7, '\0') + '\1'},
      {fsc0045, tiny_reads, ""},
      {fsc0048, trailer, ""},
      {cut, odd_capacity | tiny_reads, ""},
      {trailing, trailer | chunk_reads, ""},
      {trailing, 0, std::string(9, '\0') + '\2'},
  };
  n = 0;
  for (const DecoderSeed& d : decoder_seeds) {
    // Options, script length, script, then the packet. The second seed starts 55 05 00 00 00 00
    // 02, as 1 | 4 | 80 is 0x55.
    std::string seed = std::string(1, static_cast<char>(d.options)) + static_cast<char>(d.verdicts.size()) + d.verdicts;
    write(decoder, "seed-" + std::to_string(n++), seed + d.packet);
  }

  // The view targets take an options byte (sink, size, source, capacity) and a path (JSON only).
  Message kludged;
  kludged.subject = "caf\x82 \x01";
  // The literal is split before FMPT because F is a hex digit and would otherwise be read as part
  // of the \x01 escape.
  kludged.text = "AREA:TEST\r\x01MSGID: 2:100/1 12345678\r\x01INTL 2:200/2 2:100/1\r\x01""FMPT 3\r\x01TOPT 4\r"
                 "Body \x8e\r" + std::string(9000, 'w') + "\rSEEN-BY: 100/1\r\x01PATH: 100/1\r";
  // capValid is capWord 1 with its bytes swapped, while fsc0048 repeats the word unswapped, so the
  // seeds cover both forms.
  std::string views = PacketBuilder().two_plus().capWord(1).capValid(0x0100).month(5).header16(8, 20)
                          .message(kludged).message(grunged).end().bytes() + std::string(3, '\x1a');
  // The rules over texts and headers, and the damage whose cause the bytes show.
  auto text_of = [](const std::string& text) {
    Message m;
    m.text = text;
    return m;
  };
  const std::string tail = " * Origin: x (2:100/9)\rSEEN-BY: 100/1 200/2 150/3\r\x01PATH: 100/1\rSEEN-BY: 5\r";
  // The zone pairs disagree, the first text repeats its MSGID and AREA lines, and its last 0xD0
  // has no UTF-8 continuation byte. The second declares CP866 over bytes that also form valid
  // UTF-8.
  std::string rules = PacketBuilder().two_plus().qOrigZone(0x3131).origZone(2).qDestZone(3).destZone(2).month(12)
                          .message(text_of("AREA:T\r\x01MSGID: 2:100/1 12345678\r\x01MSGID: 2:100/1 1\rAREA:T\r"
                                           "\x01" "AREA:T\r\x01" "CHRS: UTF-8 2\rok \xd0\x9f bad \xd0x\r" + tail))
                          .message(text_of("\x01" "CHRS: CP866 2\r\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\r" + tail))
                          .message(text_of("\x01" "CHRS: ASCII 1\rcaf\xe9\rSEEN-BY: 1/1\r\x01Via x\rSEEN-BY: 1/2\r"))
                          .message(text_of("undeclared \x82\r"))
                          .end()
                          .bytes();
  // The length 9 is given because a plain literal would end at the NUL and leave only "Hi".
  Message nul_inside = text_of(std::string("Hi\0there\r", 9));
  Message long_to;
  long_to.to = std::string(40, 'T');
  Message damaged;
  damaged.destNode = 3;
  std::string causes = PacketBuilder().two_plus().origNet(0xFFFF).auxNet(100).message(nul_inside)
                           .message(long_to).message(text_of("\x01" "FMPT 5\r")).end().bytes();
  std::string joined = causes + stoneage;
  std::string flipped = PacketBuilder().message(plain).message(damaged).message(plain).end().bytes();
  // Changes the damaged message's leading type word from 2 to 3. The pattern includes its destNode
  // of 3 and must occur in the packet, since the position is used directly; a change to those
  // fields needs the same change here.
  flipped[flipped.find(std::string("\x02\x00\x01\x00\x03\x00", 6))] = '\x03';
  Message long_text = text_of(std::string(5000, 'x'));
  // The cut falls inside the run of 5000 characters, so the input ends in the middle of a text.
  std::string block_cut = PacketBuilder().message(long_text).end().bytes().substr(0, 4096);

  struct ViewSeed {
    const std::string& packet;
    unsigned char options;
    std::string path;
  };
  // These bits must match parse_input in view_harness.h: raw | cp1251 is 0x60, and 0x60 >> 6 picks
  // entry 1 of FALLBACKS.
  const unsigned char full_sink = 1, size_known = 2, failing = 4, small_reader = 1 << 3, raw = 1 << 5;
  // The fallback charset: CP1251, CP10000, UTF-8.
  const unsigned char cp1251 = 1 << 6, cp10000 = 2 << 6, utf8 = 3 << 6;
  // Brace initialization keeps the temporary strings bound to the packet references alive as long
  // as the array; a constructor taking them would not.
  const ViewSeed view_seeds[] = {
      {stoneage, size_known, ""},
      {fsc0039, full_sink, "IN\x8e.PKT"},
      {fsc0045, small_reader, ""},
      {fsc0048, size_known | full_sink, "dir/\"q\".PKT"},
      {cut, failing, ""},
      {trailing, small_reader | size_known, ""},
      {views, size_known, ""},
      {views, failing | small_reader | full_sink, "\x01"},
      {std::string(30, '\0'), size_known, ""},
      {rules, size_known, ""},
      {rules, small_reader, ""},
      {joined, size_known, ""},
      {flipped, 0, ""},
      {block_cut, size_known, ""},
      {views, raw | cp1251, ""},
      {rules, raw | cp10000 | full_sink, ""},
      {flipped, utf8 | size_known, ""},
      {std::string(200, 'z'), raw, ""},
  };
  n = 0;
  for (const ViewSeed& v : view_seeds) {
    write(json, "seed-" + std::to_string(n), std::string(1, static_cast<char>(v.options)) +
                                                 static_cast<char>(v.path.size()) + v.path + v.packet);
    // The check target takes no path, so its length byte is 0 and the packet follows directly.
    // Only this write advances n, which gives both directories the same number for the same
    // packet.
    write(check, "seed-" + std::to_string(n++), std::string(1, static_cast<char>(v.options)) + '\0' + v.packet);
  }

  // Code and revision go low byte first, as the product target reads them: 0x1A and 3 become 1A 00
  // 03 00.
  auto product = [](unsigned code, unsigned revision, const std::string& list) {
    std::string s;
    s += static_cast<char>(code & 0xFF);
    s += static_cast<char>(code >> 8);
    s += static_cast<char>(revision & 0xFF);
    s += static_cast<char>(revision >> 8);
    return s + list;
  };
  // The last line has neither a name nor a line end, and 10041 does not fit 16 bits when read as
  // hex.
  const std::string list = ";comment\r\n 1A not a code\r\n1A,Mailer One\r\n0x1b\tTosser\n10041 Wide\n-1 Minus\n2C";
  write(products, "seed-0", product(0x1A, 3, list));
  write(products, "seed-1", product(0x2C, 3, list));
  write(products, "seed-2", product(0xFFFF, 1, list));
  // The 307 bytes exceed the 131 characters the target takes per line, so they are parsed as
  // pieces of 131, 131 and 45.
  write(products, "seed-3", product(0x41, 12802, std::string(300, '4') + "1 Long\n"));
  // Four bytes with an empty list are the shortest input the target does not turn away.
  write(products, "seed-4", product(0, 0, ""));
  return 0;
}
