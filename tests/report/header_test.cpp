// Packet header variants: recognition, the three lines of each form, zones, product code and revision.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "packet/packet_header.h"
#include "packet_builder.h"
#include "report_harness.h"

namespace vornex {

namespace {

using namespace vornex;

// Copies the raw header bytes so that the classifier can be tested without rendering a report. The
// builder must already hold at least PACKET_HEADER_SIZE bytes.
PacketHeader header_of(const PacketBuilder& b) {
  PacketHeader h;
  for (size_t i = 0; i < PACKET_HEADER_SIZE; ++i) h.bytes[i] = static_cast<uint8_t>(b.bytes()[i]);
  return h;
}

// A product list in a directory of its own, reached through PATH.
class HeaderTest : public ::testing::Test {
 protected:
  // Codes in the list are hexadecimal while the display prints them in decimal: 1A shows as 26, 34
  // as 52, 100 as 256 and 1234 as 4660.
  void SetUp() override {
    reset_plain_report();
    dir_.write("FTSCPROD.LST", "1234 TwoPlus\n34 Stone\n100 HighOnly\n1A Lister\n");
  }
  // The header display only: a packet whose message area is just the terminator.
  std::string header_lines(PacketBuilder b) {
    // The builder is taken by value, so ending the packet here leaves the caller's builder as it
    // was.
    std::string report = render_packet(b.end().bytes());
    const std::string tail = "\r\nEnd of packet: 0 msgs";
    EXPECT_TRUE(report.ends_with(tail)) << report;
    return report.substr(0, report.size() - tail.size());
  }
  // The second line of the display (the From/To address line), without its "\r\n".
  std::string address_line(PacketBuilder b) {
    std::string lines = header_lines(std::move(b));
    // The display itself starts with "\r\n", so the search begins after it, at 2. With
    // "\r\nAB\r\nCD\r\nEF", first is 4 and second is 8, and the two characters from 6 are "CD".
    size_t first = lines.find("\r\n", 2);
    size_t second = lines.find("\r\n", first + 2);
    return lines.substr(first + 2, second - first - 2);
  }

  // Must stay declared before path_, which takes its path while being constructed. Members are
  // destroyed in reverse, so path_ also goes first.
  TempDir dir_;
  ScopedEnv path_{"PATH", dir_.path().c_str()};
};

// The four header fields that vary between the cases, with the form they must give; `what` also
// labels a failure.
struct ClassifyCase {
  const char* what;
  uint16_t baud, capWord, capValid, origNet;
  Variant expected;
};

class ClassifyTest : public ::testing::TestWithParam<ClassifyCase> {};

// The cases pin an order of tests. Baud 2 gives FSC-0045 whatever the rest holds; then capWord 0
// gives Stoneage, even when capValid equals it. Next, equal capWord and capValid give FSC-0048,
// and a byte-swapped match gives FSC-0048 for net 0xFFFF and FSC-0039 for other nets. What is left
// is Stoneage.
TEST_P(ClassifyTest, FirstMatchingRuleDecides) {
  const ClassifyCase& c = GetParam();
  PacketBuilder b;
  b.baud(c.baud).capWord(c.capWord).capValid(c.capValid).origNet(c.origNet);
  EXPECT_EQ(classify_packet_header(header_of(b)), c.expected) << c.what;
}

// 0x0202 reads the same swapped or not, so with net 100 it shows which comparison comes first:
// equality gives FSC-0048, where the swapped match would give FSC-0039.
INSTANTIATE_TEST_SUITE_P(
    Rules, ClassifyTest,
    ::testing::Values(
        ClassifyCase{"baud 2 wins over a valid 2+ capability", 2, 0x0001, 0x0001, 0xFFFF, Variant::fsc0045},
        ClassifyCase{"baud 2 with no capability", 2, 0, 0, 100, Variant::fsc0045},
        ClassifyCase{"baud 2 byte-swapped is not 2", 0x0200, 0, 0, 100, Variant::stoneage},
        ClassifyCase{"capWord 0, swapped capValid, point net", 0, 0, 0x0100, 0xFFFF, Variant::stoneage},
        ClassifyCase{"capWord 0 and capValid 0", 0, 0, 0, 100, Variant::stoneage},
        ClassifyCase{"swapped copy from a point", 0, 0x0001, 0x0100, 0xFFFF, Variant::fsc0048},
        ClassifyCase{"swapped copy from a node", 0, 0x0001, 0x0100, 100, Variant::fsc0039},
        ClassifyCase{"unswapped copy from a node", 0, 0x0001, 0x0001, 100, Variant::fsc0048},
        ClassifyCase{"unswapped copy from a point", 0, 0x0001, 0x0001, 0xFFFF, Variant::fsc0048},
        ClassifyCase{"equal bytes: rule 2 before rule 4", 0, 0x0202, 0x0202, 100, Variant::fsc0048},
        ClassifyCase{"capValid matching neither way", 0, 0x0001, 0x0200, 100, Variant::stoneage},
        ClassifyCase{"capValid matching neither way, point net", 0, 0x0001, 0x0200, 0xFFFF, Variant::stoneage},
        ClassifyCase{"high-byte capWord swapped", 0, 0x0100, 0x0001, 100, Variant::fsc0039},
        ClassifyCase{"baud 19200 does not matter", 19200, 0x0001, 0x0100, 100, Variant::fsc0039}), CaseName());

TEST(SwapWord, ExchangesTheTwoBytes) {
  // 0x0001 against 0x0100 is the pairing that the capability cases above rely on.
  EXPECT_EQ(swap_word(0x0001), 0x0100);
  EXPECT_EQ(swap_word(0x1234), 0x3412);
  EXPECT_EQ(swap_word(0xFF00), 0x00FF);
}

// The origin domain shows as question marks because this form has a domain for the destination
// only. Product byte 0x1A shows as #26 and finds "1A Lister" in the list.
TEST_F(HeaderTest, StoneageForm) {
  PacketBuilder b;
  b.origNode(1).destNode(2).origNet(100).destNet(200).qOrigZone(1).qDestZone(2);
  b.origPoint(3).destPoint(4).productCodeLo(0x1A).revisionMajor(5).password("SECRET");
  // Eight domain bytes without a NUL, followed by a non-zero origZone: only eight are shown.
  b.header_chars(38, "zone1net").origZone(0x4141);
  EXPECT_EQ(header_lines(b),
            "\r\nStoneage (AKA version 2) packet:  \"T.PKT\""
            "\r\nFrom 1:100/1.3@???????? to 2:200/2.4@zone1net"
            "\r\nProduced by #26.5  Password: \"SECRET\""
            "\r\nLister rev 5");
}

// Net 0xFFFF is printed as 65535 here, with no point net put in its place as in the FSC-0048 form.
// Code 0 gets the Fido text, which is not from the test's product list.
TEST_F(HeaderTest, StoneageWithoutDomainAndWithPointNet) {
  PacketBuilder b;
  b.origNode(7).destNode(8).origNet(0xFFFF).destNet(9).productCodeLo(0).revisionMajor(1);
  EXPECT_EQ(header_lines(b),
            "\r\nStoneage (AKA version 2) packet:  \"T.PKT\""
            "\r\nFrom 0:65535/7.0@???????? to 0:9/8.0@"
            "\r\nProduced by #0.1  Password: \"\""
            "\r\nFido <tm> or an unregistered product rev 1");
}

TEST_F(HeaderTest, Fsc0045Form) {
  PacketBuilder b;
  // This form keeps the points in the date fields: year 5 becomes origin point 5 and month 7
  // becomes destination point 7.
  b.baud(2).qOrigZone(2).origNet(0xFFFF).origNode(1).year(5).header_chars(38, "fidonet");
  // "othernet" fills all eight domain bytes and leaves no NUL, so reading one byte too far would
  // show the X set below.
  b.qDestZone(3).destNet(633).destNode(509).month(7).header_chars(46, "othernet");
  b.header8(54, 'X');  // productData right after the destination domain must not show
  b.productCodeLo(0x1A).revisionMajor(3);
  EXPECT_EQ(header_lines(b),
            "\r\nFSC-0045 (AKA version 2.2) packet:  \"T.PKT\""
            "\r\nFrom 2:65535/1.5@fidonet to 3:633/509.7@othernet"
            "\r\nProduced by product #26.3   Password: \"\""
            "\r\nLister rev 3");
}

TEST_F(HeaderTest, Fsc0048PointForm) {
  PacketBuilder b;
  // Origin net 0xFFFF marks a point, so the net shown is auxNet, 280. The destination zone is 0
  // and falls back to qDestZone, 3.
  b.capWord(0x0001).capValid(0x0100).origNet(0xFFFF).auxNet(280).origNode(1).origPoint(5);
  b.origZone(2).destZone(0).qDestZone(3).destNet(633).destNode(509).destPoint(0);
  // Both values join a high and a low byte: 0x12 and 0x34 make 0x1234, or 4660, and revision minor
  // 50 with major 2 makes 50 * 256 + 2 = 12802.
  b.productCodeLo(0x34).productCodeHi(0x12).revisionMajor(2).revisionMinor(50);
  b.password("PassWord").qOrigZone(0x4242);  // 8 password bytes followed by non-NUL bytes
  EXPECT_EQ(header_lines(b),
            "\r\nFSC-0048 (AKA version 2.N) packet:  \"T.PKT\""
            "\r\nFrom 2:280/1.5@???????? to 3:633/509.0@????????"
            "\r\nProduced by product #4660.12802  Password: \"PassWord\"  Capword: 1"
            "\r\nTwoPlus rev 12802");
}

// With an ordinary origin net, auxNet 280 is ignored and origin point 5 shows as 0. The
// destination point, 6, is still shown.
TEST_F(HeaderTest, Fsc0048NodeFormShowsPointZero) {
  PacketBuilder b;
  b.capWord(0x0001).capValid(0x0001).origNet(100).auxNet(280).origNode(1).origPoint(5);
  b.origZone(2).destZone(4).destNet(200).destNode(2).destPoint(6).productCodeLo(0x1A);
  EXPECT_EQ(header_lines(b),
            "\r\nFSC-0048 (AKA version 2.N) packet:  \"T.PKT\""
            "\r\nFrom 2:100/1.0@???????? to 4:200/2.6@????????"
            "\r\nProduced by product #26.0  Password: \"\"  Capword: 1"
            "\r\nLister rev 0");
}

TEST_F(HeaderTest, Fsc0039Form) {
  PacketBuilder b;
  // 0x0300 is 0x0003 with its bytes swapped and the net is not 0xFFFF, which selects FSC-0039.
  // Unlike the FSC-0048 node form, this one shows the origin point, 59.
  b.capWord(0x0003).capValid(0x0300).origNet(4500).origNode(10).origPoint(59);
  b.qOrigZone(2).qDestZone(2).destNet(5020).destNode(1).productCodeLo(0).productCodeHi(0);
  // Minor 2 and major 1 show as 2 * 256 + 1 = 513.
  b.revisionMajor(1).revisionMinor(2).password("priorit");
  EXPECT_EQ(header_lines(b),
            "\r\nFSC-0039 (AKA version 2.+) [or FSC-0048, AKA version 2.N?) packet:  \"T.PKT\""
            "\r\nFrom 2:4500/10.59@???????? to 2:5020/1.0@????????"
            "\r\nProduced by product #0.513  Password: \"priorit\"  Capword: 3"
            "\r\nFido <tm> or an unregistered product rev 513");
}

// Joined, the two code bytes would be 0x1234 and find TwoPlus. The low byte alone, 0x34, shows as
// 52 and finds Stone; the revision likewise leaves out minor 50.
TEST_F(HeaderTest, StoneageIgnoresTheHighCodeByte) {
  PacketBuilder b;
  b.productCodeLo(0x34).productCodeHi(0x12).revisionMajor(2).revisionMinor(50);
  std::string lines = header_lines(b);
  EXPECT_TRUE(lines.ends_with("\r\nProduced by #52.2  Password: \"\"\r\nStone rev 2")) << lines;
}

// The code is 0x0100, or 256. A zero test on the low byte alone would print the Fido text instead
// of HighOnly.
TEST_F(HeaderTest, TwoPlusCodeIsZeroOnlyWhenBothBytesAre) {
  PacketBuilder b;
  b.two_plus().productCodeLo(0).productCodeHi(1).revisionMajor(4);
  std::string lines = header_lines(b);
  EXPECT_TRUE(lines.ends_with("\r\nProduced by product #256.4  Password: \"\"  Capword: 1"
                              "\r\nHighOnly rev 4"))
      << lines;
}

// `variant` sets the fields that select a header form, so one table can try the same zone fields
// in several forms.
struct ZoneCase {
  const char* what;
  std::function<void(PacketBuilder&)> variant;
  uint16_t origZone, qOrigZone, destZone, qDestZone;
  const char* expected_from_line;
};

// HeaderTest is already a gtest fixture, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second Test base.
class ZoneTest : public HeaderTest, public ::testing::WithParamInterface<ZoneCase> {};

TEST_P(ZoneTest, ZoneFallbacks) {
  const ZoneCase& c = GetParam();
  PacketBuilder b;
  c.variant(b);
  // Net 1 is not 0xFFFF, so the FSC-0048 cases take the node form and no case swaps in auxNet.
  b.origNet(1).origNode(2).destNet(3).destNode(4);
  b.origZone(c.origZone).qOrigZone(c.qOrigZone).destZone(c.destZone).qDestZone(c.qDestZone);
  EXPECT_EQ(address_line(b), c.expected_from_line) << c.what;
}

// Sets nothing: the builder's default header already gives the Stoneage form.
void stoneage(PacketBuilder&) {}
void fsc0039(PacketBuilder& b) { b.two_plus(); }
void fsc0048(PacketBuilder& b) { b.capWord(1).capValid(1); }
void fsc0045(PacketBuilder& b) { b.baud(2); }

// Zones 3, 2, 5 and 4 all differ, so the line shows which field was read: the 2+ form takes 3 and
// 5, Stoneage takes 2 and 4. The FSC-0048 case mixes zeros to show that each side falls back by
// itself: the origin takes 7 from its q zone while the destination keeps 8.
INSTANTIATE_TEST_SUITE_P(
    Forms, ZoneTest,
    ::testing::Values(
        ZoneCase{"2+ prefers origZone", fsc0039, 3, 2, 5, 4, "From 3:1/2.0@???????? to 5:3/4.0@????????"},
        ZoneCase{"2+ falls back to the q zones", fsc0039, 0, 2, 0, 4, "From 2:1/2.0@???????? to 4:3/4.0@????????"},
        ZoneCase{"2+ both zero", fsc0039, 0, 0, 0, 0, "From 0:1/2.0@???????? to 0:3/4.0@????????"},
        ZoneCase{"FSC-0048 falls back too", fsc0048, 0, 7, 8, 0, "From 7:1/2.0@???????? to 8:3/4.0@????????"},
        ZoneCase{"Stoneage prefers the q zones", stoneage, 3, 2, 5, 4, "From 2:1/2.0@???????? to 4:3/4.0@"},
        ZoneCase{"Stoneage falls back to origZone", stoneage, 3, 0, 5, 0, "From 3:1/2.0@???????? to 5:3/4.0@"},
        ZoneCase{"Stoneage both zero", stoneage, 0, 0, 0, 0, "From 0:1/2.0@???????? to 0:3/4.0@"},
        // In this form bytes 46 to 53 are the destination domain, so the 2+ zones show there.
        ZoneCase{"FSC-0045 shows the q zones as they are", fsc0045, 0x4141, 0, 0x4242, 0,
                 "From 0:1/2.0@ to 0:3/4.0@AABB"}), CaseName());

}  // namespace

}  // namespace vornex
