// Writes the example packets and product list of examples/ into the directory named on the command line.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "packet_builder.h"

namespace {

using namespace vornex;

constexpr uint16_t MSGPRIVATE = 0x0001;
constexpr uint16_t MSGCRASH = 0x0002;
constexpr uint16_t MSGKILL = 0x0080;
constexpr uint16_t MSGLOCAL = 0x0100;
constexpr uint16_t MSGFILE = 0x0010;
constexpr uint16_t MSGRRQ = 0x1000;

// Invented product names in the list's own format: hex code, one separator, name.
constexpr const char* PRODUCT_LIST =
    "; Product codes for the vornex examples; every name here is made up.\n"
    "; Format: hexadecimal code, one separator character, product name.\n"
    "0001,Example Mailer\n"
    "001A,Quillpost Tosser\n"
    "00FE,Harbour Mail\n"
    "0118 Saltmarsh Echo Processor\n"
    "1234,Lantern Point Kit\n";

// A creation date every reading allows (month 0-11, as FTS-0001 stores it).
PacketBuilder& dated(PacketBuilder& p, uint16_t year, uint16_t month, uint16_t day) {
  return p.year(year).month(month).header16(8, day).header16(10, 21).header16(12, 30).header16(14, 5);
}

Message message(uint16_t origNet, uint16_t origNode, uint16_t destNet, uint16_t destNode) {
  Message m;
  m.origNet = origNet;
  m.origNode = origNode;
  m.destNet = destNet;
  m.destNode = destNode;
  return m;
}

std::string stoneage() {
  PacketBuilder p;
  dated(p, 1992, 6, 2).origNode(1).destNode(2).origNet(280).destNet(281);
  p.productCodeLo(0x1A).revisionMajor(3).password("SECRET").qOrigZone(2).qDestZone(2);
  Message first = message(280, 1, 281, 2);
  first.attribute = MSGPRIVATE | MSGLOCAL;
  first.to = "Rolf Harbour";
  first.from = "Ada Quill";
  first.subject = "Next meeting";
  first.text = "Hello Rolf,\rthe next meeting is on Friday at eight.\r\rAda\r";
  Message second = message(280, 1, 281, 2);
  second.attribute = MSGCRASH | MSGKILL;
  second.cost = 25;
  second.date = "03 Jul 92  08:30:00";
  second.to = "Sysop";
  second.from = "Ada Quill";
  second.subject = "Crash mail test";
  second.text = "This one was sent crash and is killed after sending.\r";
  return p.message(first).message(second).end().bytes();
}

std::string fsc0039() {
  PacketBuilder p;
  dated(p, 1992, 6, 3).two_plus().origNode(3).destNode(1).origNet(280).destNet(280);
  p.productCodeLo(0x34).productCodeHi(0x12).revisionMajor(2).revisionMinor(50);
  p.password("LANTERN").origZone(2).destZone(2).destPoint(3);
  Message m = message(280, 3, 280, 1);
  m.attribute = MSGFILE | MSGRRQ;
  m.to = "Point Three";
  m.from = "Node Three";
  m.subject = "NODELIST.A92";
  m.text = "The nodelist is attached; a receipt is requested.\r";
  return p.message(m).end().bytes();
}

std::string fsc0048_point() {
  PacketBuilder p;
  dated(p, 1992, 6, 4).two_plus().origNet(0xFFFF).auxNet(280).origNode(1).origPoint(5);
  p.destNet(280).destNode(1).origZone(2).destZone(2);
  p.productCodeLo(0xFE).revisionMajor(1).revisionMinor(10);
  Message m = message(280, 1, 280, 1);
  m.to = "Boss Node";
  m.from = "Point Five";
  m.subject = "From a point";
  m.text = "\x01MSGID: 2:280/1.5 1a2b3c4d\r\x01" "FMPT 5\rSent from point 5 of 2:280/1.\r";
  return p.message(m).end().bytes();
}

std::string fsc0045() {
  PacketBuilder p;
  p.baud(2).origNode(10).destNode(20).year(7).month(0).origNet(100).destNet(200);
  p.productCodeLo(0x33).revisionMajor(4).password("DOMAINS").qOrigZone(1).qDestZone(9);
  p.header_chars(38, "fidonet").header_chars(46, "othernet");
  Message m = message(100, 10, 200, 20);
  m.to = "Gate Keeper";
  m.from = "Zone One Point";
  m.subject = "Across domains";
  m.text = "Type 2.2 headers carry domains and points.\r";
  return p.message(m).end().bytes();
}

std::string outbound() {
  PacketBuilder p;
  // capValid equal to capWord as stored also marks FSC-0048.
  dated(p, 1992, 6, 5).capWord(0x0001).capValid(0x0001).origNet(280).origNode(1).destNet(280).destNode(10);
  p.origZone(2).destZone(2).productCodeLo(0x18).productCodeHi(0x01).revisionMajor(2);
  p.password("OUTBOUND");
  Message first = message(280, 1, 280, 10);
  first.subject = "Echo mail, first";
  first.text = "AREA:EXAMPLE\rFirst message of two, waiting for pick-up.\r";
  Message second = message(280, 1, 280, 10);
  second.attribute = MSGKILL;
  second.subject = "Echo mail, second";
  second.text = "AREA:EXAMPLE\rSecond message of two.\r";
  return p.message(first).message(second).end().bytes();
}

std::string crash_outbound() {
  PacketBuilder p;
  dated(p, 1992, 6, 6).origNet(280).origNode(1).destNet(281).destNode(7).qOrigZone(2).qDestZone(2);
  Message m = message(280, 1, 281, 7);
  m.attribute = MSGCRASH | MSGPRIVATE;
  m.to = "Night Owl";
  m.subject = "Urgent";
  m.text = "Please call back tonight.\r";
  return p.message(m).end().bytes();
}

std::string named_packet() {
  PacketBuilder p;
  dated(p, 1992, 6, 7).two_plus().origNet(280).origNode(1).destNet(280).destNode(5).origZone(2).destZone(2);
  p.productCodeLo(0x01).revisionMajor(1);
  Message m = message(280, 1, 280, 5);
  m.subject = "Named P.2.280.1.5.0";
  m.text = "A packet found by the third default pattern.\r";
  return p.message(m).end().bytes();
}

std::string damaged() {
  PacketBuilder p;
  dated(p, 1992, 6, 8).origNet(280).origNode(2).destNet(280).destNode(1).qOrigZone(2).qDestZone(2);
  p.productCodeLo(0x1A);
  Message good = message(280, 2, 280, 1);
  good.subject = "Intact";
  good.text = "This message is intact; the bytes after it are not.\r";
  p.message(good);
  p.raw("\xFF\x13\x37");  // three stray bytes: the walker resynchronises byte by byte
  // A date two characters short and an addressee of 36 bytes without its NUL: both "Grunged".
  p.word(2).word(2).word(1).word(280).word(280).word(0).word(0);
  p.raw(std::string("03 Jul 92  08:30:0") + '\0');
  p.raw(std::string(36, 'Z'));
  p.raw(std::string("Ada Quill") + '\0' + "Damaged strings" + '\0');
  p.raw(std::string("Text after two grunged strings.\r") + '\0');
  return p.end().bytes();
}

std::string control_characters() {
  PacketBuilder p;
  dated(p, 1992, 6, 9).two_plus().origNet(280).origNode(4).destNet(280).destNode(1).origZone(2).destZone(2);
  p.productCodeLo(0x01).revisionMajor(2);
  Message m = message(280, 4, 280, 1);
  m.to = "Tab\tUser";
  m.from = "Escape \x1b[31m Artist";
  m.subject = "Control \x07 codes";
  m.text =
      "\x01PID: Example Mailer 2\r"
      "Unix line ends:\nfirst\nsecond\n"
      "DOS line ends:\r\nthird\r\n"
      "A soft return\x8Dsplits this line.\r"
      "Caf\x82 au lait, 10\xF8 C.\r";
  return p.message(m).end().bytes();
}

std::string long_text() {
  PacketBuilder p;
  dated(p, 1992, 6, 10).origNet(280).origNode(1).destNet(280).destNode(2).qOrigZone(2).qDestZone(2);
  p.productCodeLo(0x1A);
  Message m = message(280, 1, 280, 2);
  m.subject = "A long text";
  m.text.clear();
  // Longer than one 8192-byte chunk, so the text is read and shown in two pieces.
  for (int line = 1; line <= 150; ++line) {
    char buf[80];
    std::snprintf(buf, sizeof buf, "Line %03d of a text longer than one read of 8192 bytes.\r", line);
    m.text += buf;
  }
  return p.message(m).end().bytes();
}

std::string not_a_packet() { return PacketBuilder().packetType(1).end().bytes(); }

std::string too_short() { return PacketBuilder().bytes().substr(0, 20); }

struct Example {
  const char* name;
  std::string bytes;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: make_examples DIRECTORY\n";
    return 2;
  }
  const std::vector<Example> examples = {
      {"FTSCPROD.LST", PRODUCT_LIST},
      {"STONEAGE.PKT", stoneage()},
      {"FSC0039.PKT", fsc0039()},
      {"FSC0048.PKT", fsc0048_point()},
      {"FSC0045.PKT", fsc0045()},
      {"0118000A.OUT", outbound()},
      {"01190007.CUT", crash_outbound()},
      {"P.2.280.1.5.0", named_packet()},
      {"DAMAGED.PKT", damaged()},
      {"CONTROL.PKT", control_characters()},
      {"LONGTEXT.PKT", long_text()},
      {"NOTAPKT.PKT", not_a_packet()},
      {"SHORT.PKT", too_short()},
  };
  for (const Example& e : examples) {
    std::string path = std::string(argv[1]) + "/" + e.name;
    std::ofstream out(path, std::ios::binary);
    out << e.bytes;
    if (!out.flush()) {
      std::cerr << "make_examples: cannot write " << path << "\n";
      return 1;
    }
  }
  return 0;
}
