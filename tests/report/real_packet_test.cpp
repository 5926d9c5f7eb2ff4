// One real packet, kept in the tests, shown in full: a check that needs no shared corpus.
#include <gtest/gtest.h>

#include <string>

#include "report_harness.h"

namespace vornex {

namespace {

TEST(RealPacket, NetmailWithFullPasswordAndKludgeLines) {
  reset_plain_report();
  TempDir lists;
  lists.write("FTSCPROD.LST", "00FE,No_product_id_allocated,Any,Packer\r\n");
  ScopedEnv path("PATH", lists.path().c_str());
  std::string bytes = read_file(VORNEX_SOURCE_DIR "/tests/report/data/ftnpl_46926700.pkt");
  ASSERT_EQ(bytes.size(), 238u);
  // Decoded by hand: capWord 1 with its swapped copy from a node, code 0x00FE, revision 1 + 1 * 256.
  EXPECT_EQ(render_packet(bytes, "46926700.pkt"),
            "\r\nFSC-0039 (AKA version 2.+) [or FSC-0048, AKA version 2.N?) packet:  \"46926700.pkt\""
            "\r\nFrom 1:99/100.0@???????? to 1:99/200.0@????????"
            "\r\nProduced by product #254.257  Password: \"PassWord\"  Capword: 1"
            "\r\nNo_product_id_allocated,Any,Packer rev 257"
            "\r\n\r\nMsg #1 from 99/100 to 99/200  *  Attrib: 1  Cost: 0"
            "\r\nMSGPRIVATE "
            "\r\nDate: \"04 Sep 12  19:44:39\""
            "\r\nTo:   \"Second Sysop\""
            "\r\nFrom: \"First Sysop\""
            "\r\nSubj: \"Netmail Test Message\""
            "\r\n\x01INTL 1:99/200 1:99/100\r\n\x01MSGID: 1:99/100.0 46926700"
            "\r\nThis is the body of a test netmail message.\r\n\r\n"
            "\r\nEnd of packet: 1 msg");
}

}  // namespace

}  // namespace vornex
