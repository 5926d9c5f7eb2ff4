// The report behind --bundles, byte for byte: members shown as packet files, lines for what
// cannot be read, the weekday names searched, each file once; without it, bundles are as before.
#include <gtest/gtest.h>

#include <string>

#include "../archive/archive_fixture.h"
#include "packet_builder.h"
#include "report_harness.h"

namespace vornex {

namespace {

// Runs the program over a directory of packets and bundles and compares the whole report, byte for
// byte, with the expected text. The fixture writes the files before each test: a loose packet, a
// zip bundle with good and odd members, a zip cut in half and a bare ARJ header. The tests then
// give --bundles, no option, or member paths. This function supplies each readable packet, with
// one default message, so the same block of report lines comes back under different names.
std::string sound_packet() {
  PacketBuilder b;
  b.two_plus().origZone(2).destZone(2).origNet(100).origNode(1).destNet(200).destNode(2);
  b.year(2026).month(11).header16(8, 20);
  return b.message(Message{}).end().bytes();
}

class BundleReport : public testing::Test {
 protected:
  void SetUp() override {
    // The three members cover three outcomes: a packet shown by name, a text that is reported as
    // no packet, and a packet whose name holds "../" and an escape sequence. The report shows that
    // last one by its position, "IN.SU0:#3", so the raw name never reaches the output.
    dir.write("IN.SU0", write_archive(WriteFormat::zip, {{"A.PKT", sound_packet()},
                                                         {"NOTE.TXT", std::string(80, 'n')},
                                                         {"../../x\x1b[31m.PKT", sound_packet()}}));
    // Stored without compression, the 4000 bytes make up most of the archive, so the cut at half
    // its size falls inside the member's data. Compressed, a run of one letter would shrink to
    // almost nothing and the cut would land elsewhere.
    std::string cut = write_archive(WriteFormat::zip, {{"B.PKT", std::string(4000, 'b')}}, "zip:compression=store");
    dir.write("CUT.MO0", cut.substr(0, cut.size() / 2));
    // The main header is enough for the file to be recognised as ARJ and reported as not read.
    dir.write("OLD.WE0", arj_main_header());
    dir.write("C.PKT", sound_packet());
  }
  TempDir dir;
};

// IN.SU0 is matched by *.?U? and again by *.SU?, and shown once.
TEST_F(BundleReport, MembersAreShownAsPacketFilesAndProblemsAsLines) {
  RunResult r = run_vornex(dir.path(), {"--bundles"});
  // The order follows the filespecs: C.PKT by *.PKT, then IN.SU0 by *.?U?, then the weekday names
  // from *.MO? on. The total of 3 counts C.PKT, A.PKT and #3; the text member and the two
  // unreadable archives add nothing.
  EXPECT_EQ(r.out,
      "\r\n"
      "FSC-0039 (AKA version 2.+) [or FSC-0048, AKA version 2.N?) packet:  \"C.PKT\"\r\n"
      "From 2:100/1.0@???????? to 2:200/2.0@????????\r\n"
      "Produced by product #0.0  Password: \"\"  Capword: 1\r\n"
      "Fido <tm> or an unregistered product rev 0\r\n"
      "\r\n"
      "Msg #1 from 100/1 to 200/2  *  Attrib: 0  Cost: 0\r\n"
      "Date: \"02 Jul 92  22:12:02\"\r\n"
      "To:   \"Sysop\"\r\n"
      "From: \"Joe User\"\r\n"
      "Subj: \"Hello\"\r\n"
      "Hi there.\r\n"
      "\r\n"
      "End of packet: 1 msg\r\n"
      "FSC-0039 (AKA version 2.+) [or FSC-0048, AKA version 2.N?) packet:  \"IN.SU0:A.PKT\"\r\n"
      "From 2:100/1.0@???????? to 2:200/2.0@????????\r\n"
      "Produced by product #0.0  Password: \"\"  Capword: 1\r\n"
      "Fido <tm> or an unregistered product rev 0\r\n"
      "\r\n"
      "Msg #1 from 100/1 to 200/2  *  Attrib: 0  Cost: 0\r\n"
      "Date: \"02 Jul 92  22:12:02\"\r\n"
      "To:   \"Sysop\"\r\n"
      "From: \"Joe User\"\r\n"
      "Subj: \"Hello\"\r\n"
      "Hi there.\r\n"
      "\r\n"
      "End of packet: 1 msg\r\n"
      "\"IN.SU0:NOTE.TXT\" not version 2.x; may not be a packet\r\n"
      "FSC-0039 (AKA version 2.+) [or FSC-0048, AKA version 2.N?) packet:  \"IN.SU0:#3\"\r\n"
      "From 2:100/1.0@???????? to 2:200/2.0@????????\r\n"
      "Produced by product #0.0  Password: \"\"  Capword: 1\r\n"
      "Fido <tm> or an unregistered product rev 0\r\n"
      "\r\n"
      "Msg #1 from 100/1 to 200/2  *  Attrib: 0  Cost: 0\r\n"
      "Date: \"02 Jul 92  22:12:02\"\r\n"
      "To:   \"Sysop\"\r\n"
      "From: \"Joe User\"\r\n"
      "Subj: \"Hello\"\r\n"
      "Hi there.\r\n"
      "\r\n"
      "End of packet: 1 msg\r\n"
      "Archive member \"CUT.MO0:B.PKT\": Truncated ZIP file data\r\n"
      "Damaged ZIP archive \"CUT.MO0\": Truncated input file (needed 1975 bytes, only 2 available)\r\n"
      "\"OLD.WE0\" is an ARJ archive; not read: no reader for this format\r\n"
      "Found 3 packets w/ 3 msgs\n");
  EXPECT_EQ(r.err,
            "\n Using filespecs *.PKT and *.?U? and P.*.*.*.*.* and *.MO? to *.SU?\r\n"
            "(You can also pass a filespec on the command line.)\n");
  // Damaged and unsupported archives are reported in the text but leave the status at 0.
  EXPECT_EQ(r.status, 0);
}

TEST_F(BundleReport, WithoutTheOptionABundleIsNoPacketAsBefore) {
  RunResult r = run_vornex(dir.path(), {});
  // IN.SU0 still appears because *.?U? matches it, but it is read as a packet and turned down.
  // CUT.MO0 and OLD.WE0 match none of the three default filespecs, so the report does not mention
  // them.
  EXPECT_EQ(r.out,
      "\r\n"
      "FSC-0039 (AKA version 2.+) [or FSC-0048, AKA version 2.N?) packet:  \"C.PKT\"\r\n"
      "From 2:100/1.0@???????? to 2:200/2.0@????????\r\n"
      "Produced by product #0.0  Password: \"\"  Capword: 1\r\n"
      "Fido <tm> or an unregistered product rev 0\r\n"
      "\r\n"
      "Msg #1 from 100/1 to 200/2  *  Attrib: 0  Cost: 0\r\n"
      "Date: \"02 Jul 92  22:12:02\"\r\n"
      "To:   \"Sysop\"\r\n"
      "From: \"Joe User\"\r\n"
      "Subj: \"Hello\"\r\n"
      "Hi there.\r\n"
      "\r\n"
      "End of packet: 1 msg\r\n"
      "\"IN.SU0\" not version 2.x; may not be a packet\r\n"
      "Found 1 packet w/ 1 msg\n");
  EXPECT_EQ(r.err,
            "\n Using filespecs *.PKT and *.?U? and P.*.*.*.*.*\r\n"
            "(You can also pass a filespec on the command line.)\n");
  EXPECT_EQ(r.status, 0);
}

// BUNDLE:MEMBER as the views take it; the member part matches as a file name does, and the name
// of a member the bundle lacks matches nothing, as a pattern does.
TEST_F(BundleReport, AMemberPathReadsTheMembersItMatches) {
  // The lower-case "a.*" has to find A.PKT, which shows that case does not matter in the member
  // part.
  RunResult r = run_vornex(dir.path(), {"--bundles", "IN.SU0:a.*", "IN.SU0:NONE.PKT"});
  EXPECT_EQ(r.out,
      "\r\n"
      "FSC-0039 (AKA version 2.+) [or FSC-0048, AKA version 2.N?) packet:  \"IN.SU0:A.PKT\"\r\n"
      "From 2:100/1.0@???????? to 2:200/2.0@????????\r\n"
      "Produced by product #0.0  Password: \"\"  Capword: 1\r\n"
      "Fido <tm> or an unregistered product rev 0\r\n"
      "\r\n"
      "Msg #1 from 100/1 to 200/2  *  Attrib: 0  Cost: 0\r\n"
      "Date: \"02 Jul 92  22:12:02\"\r\n"
      "To:   \"Sysop\"\r\n"
      "From: \"Joe User\"\r\n"
      "Subj: \"Hello\"\r\n"
      "Hi there.\r\n"
      "\r\n"
      "End of packet: 1 msg\r\n"
      " Using command line filespec IN.SU0:NONE.PKT\r\n"
      "Found 1 packet w/ 1 msg\n");
  // The first filespec is announced on standard error and the second on standard output, ahead of
  // the total, so the two streams are checked separately.
  EXPECT_EQ(r.err, "\n Using command line filespec IN.SU0:a.*\n");
  EXPECT_EQ(r.status, 0);
}

}  // namespace

}  // namespace vornex
