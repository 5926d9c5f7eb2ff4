// Key sequences of xterm, VTE, rxvt and the Linux console decoded to PC key codes.
#include "platform/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vornex {

namespace platform {
namespace {

using Kind = DecodedKey::Kind;

std::vector<uint8_t> bytes_of(const std::string& s) { return {s.begin(), s.end()}; }

template <typename Case>
std::string case_name(const ::testing::TestParamInfo<Case>& param) {
  return param.param.name;
}

struct KeyCase {
  const char* name;
  std::string input;
  int code;
  int scan;  // -1: a one-code key
};

class DecodesKey : public ::testing::TestWithParam<KeyCase> {};

TEST_P(DecodesKey, WholeSequenceGivesThePcCodes) {
  const KeyCase& c = GetParam();
  auto in = bytes_of(c.input);
  DecodedKey d = decode_key(in, false);
  EXPECT_EQ(d.kind, Kind::key);
  EXPECT_EQ(d.consumed, in.size());
  EXPECT_EQ(d.code, c.code);
  EXPECT_EQ(d.scan, c.scan);
  // Whatever follows in the buffer is left for the next key.
  auto longer = in;
  longer.push_back('x');
  DecodedKey d2 = decode_key(longer, false);
  EXPECT_EQ(d2.consumed, in.size());
  EXPECT_EQ(d2.scan, c.scan);
}

const KeyCase KEYS[] = {
    {"letter", "a", 'a', -1},
    {"capital", "Q", 'Q', -1},
    {"enter", "\r", 13, -1},
    {"tab", "\t", 9, -1},
    {"ctrl_a", "\x01", 1, -1},
    {"ctrl_z_byte", "\x1a", 26, -1},
    // A character outside ASCII is one key, never 0xE0 (the cursor block's first code).
    {"high_byte", "\x81", 0xFF, -1},
    {"byte_ff", "\xff", 0xFF, -1},
    {"utf8_a_grave", "\xc3\xa0", 0xFF, -1},
    {"utf8_three_bytes", "\xe0\xa4\x85", 0xFF, -1},
    {"utf8_four_bytes", "\xf0\x9f\x98\x80", 0xFF, -1},
    {"backspace_del", "\x7f", 8, -1},
    {"ctrl_space", std::string(1, '\0'), 0, 0x03},
    {"shift_tab", "\x1b[Z", 0, 0x0F},
    // Alt+letter and Alt+digit: ESC then the key, given the PC's Alt scan codes.
    {"alt_x", "\x1bx", 0, 0x2D},
    {"alt_shift_q", "\x1bQ", 0, 0x10},
    {"alt_m", "\x1bm", 0, 0x32},
    {"alt_1", "\x1b" "1", 0, 0x78},
    {"alt_0", "\x1b" "0", 0, 0x81},
    // Function keys: SS3 (xterm, VTE), CSI ~ (all), Linux console, modifiers.
    {"f1_ss3", "\x1bOP", 0, 0x3B},
    {"f4_ss3", "\x1bOS", 0, 0x3E},
    {"f1_rxvt", "\x1b[11~", 0, 0x3B},
    {"f1_linux", "\x1b[[A", 0, 0x3B},
    {"f5_linux", "\x1b[[E", 0, 0x3F},
    {"f5", "\x1b[15~", 0, 0x3F},
    {"f6", "\x1b[17~", 0, 0x40},
    {"f10", "\x1b[21~", 0, 0x44},
    {"f11", "\x1b[23~", 0, 0x85},
    {"f12", "\x1b[24~", 0, 0x86},
    {"shift_f1_xterm", "\x1b[1;2P", 0, 0x54},
    {"shift_f2_old_xterm", "\x1bO2Q", 0, 0x55},
    {"shift_f5_xterm", "\x1b[15;2~", 0, 0x58},
    {"shift_f5_rxvt_linux", "\x1b[28~", 0, 0x58},
    {"shift_f3_rxvt_linux", "\x1b[25~", 0, 0x56},
    {"shift_f10_rxvt_linux", "\x1b[34~", 0, 0x5D},
    {"shift_f11_rxvt", "\x1b[23$", 0, 0x87},
    {"shift_f12_xterm", "\x1b[24;2~", 0, 0x88},
    {"ctrl_f1_xterm", "\x1b[1;5P", 0, 0x5E},
    {"ctrl_f5_rxvt", "\x1b[15^", 0, 0x62},
    {"ctrl_f12_xterm", "\x1b[24;5~", 0, 0x8A},
    {"ctrl_shift_f5_rxvt", "\x1b[28^", 0, 0x62},
    {"alt_f4_xterm", "\x1b[1;3S", 0, 0x6B},
    {"alt_f11_xterm", "\x1b[23;3~", 0, 0x8B},
    {"meta_f1_counts_as_alt", "\x1b[1;9P", 0, 0x68},
    // Cursor block.
    {"up_csi", "\x1b[A", 0xE0, 0x48},
    {"down_ss3", "\x1bOB", 0xE0, 0x50},
    {"right_csi", "\x1b[C", 0xE0, 0x4D},
    {"left_ss3", "\x1bOD", 0xE0, 0x4B},
    {"home_csi_h", "\x1b[H", 0xE0, 0x47},
    {"home_ss3_h", "\x1bOH", 0xE0, 0x47},
    {"home_1", "\x1b[1~", 0xE0, 0x47},
    {"home_7_rxvt", "\x1b[7~", 0xE0, 0x47},
    {"end_csi_f", "\x1b[F", 0xE0, 0x4F},
    {"end_ss3_f", "\x1bOF", 0xE0, 0x4F},
    {"end_4", "\x1b[4~", 0xE0, 0x4F},
    {"end_8_rxvt", "\x1b[8~", 0xE0, 0x4F},
    {"insert", "\x1b[2~", 0xE0, 0x52},
    {"delete", "\x1b[3~", 0xE0, 0x53},
    {"page_up", "\x1b[5~", 0xE0, 0x49},
    {"page_down", "\x1b[6~", 0xE0, 0x51},
    {"shift_up_is_plain", "\x1b[1;2A", 0xE0, 0x48},
    {"shift_up_rxvt", "\x1b[a", 0xE0, 0x48},
    {"ctrl_left_xterm", "\x1b[1;5D", 0xE0, 0x73},
    {"ctrl_right_rxvt", "\x1bOc", 0xE0, 0x74},
    {"ctrl_up", "\x1b[1;5A", 0xE0, 0x8D},
    {"ctrl_down", "\x1b[1;5B", 0xE0, 0x91},
    {"ctrl_page_down", "\x1b[6;5~", 0xE0, 0x76},
    {"ctrl_home_rxvt", "\x1b[7^", 0xE0, 0x77},
    {"shift_delete_rxvt", "\x1b[3$", 0xE0, 0x53},
    {"alt_up", "\x1b[1;3A", 0, 0x98},
    {"alt_end", "\x1b[1;3F", 0, 0x9F},
};

INSTANTIATE_TEST_SUITE_P(Table, DecodesKey, ::testing::ValuesIn(KEYS),
                         case_name<KeyCase>);

struct PartialCase {
  const char* name;
  std::string input;
};

class WaitsForMore : public ::testing::TestWithParam<PartialCase> {};

// Every proper prefix of a sequence asks for more bytes; once the input is idle it is
// dropped whole, except a lone ESC, which is the Escape key.
TEST_P(WaitsForMore, UntilTheInputIsIdle) {
  auto in = bytes_of(GetParam().input);
  EXPECT_EQ(decode_key(in, false).kind, Kind::need_more);
  DecodedKey idle = decode_key(in, true);
  EXPECT_EQ(idle.consumed, in.size());
  if (in.size() == 1) {
    EXPECT_EQ(idle.kind, Kind::key);
    EXPECT_EQ(idle.code, 27);
    EXPECT_EQ(idle.scan, -1);
  } else {
    EXPECT_EQ(idle.kind, Kind::dropped);
  }
}

const PartialCase PARTIALS[] = {
    {"esc", "\x1b"},           {"csi", "\x1b["},         {"ss3", "\x1bO"},
    {"csi_digits", "\x1b[15"}, {"csi_mod", "\x1b[15;2"}, {"linux_fkey", "\x1b[["},
    {"ss3_mod", "\x1bO5"},
};

INSTANTIATE_TEST_SUITE_P(Table, WaitsForMore, ::testing::ValuesIn(PARTIALS),
                         case_name<PartialCase>);

struct DropCase {
  const char* name;
  std::string input;
  size_t consumed;
};

class DropsUnknown : public ::testing::TestWithParam<DropCase> {};

TEST_P(DropsUnknown, WholeSequenceWithoutAKey) {
  const DropCase& c = GetParam();
  auto in = bytes_of(c.input + "z");
  DecodedKey d = decode_key(in, false);
  EXPECT_EQ(d.kind, Kind::dropped);
  EXPECT_EQ(d.consumed, c.consumed);
  // The next key after the dropped bytes decodes normally.
  std::vector<uint8_t> rest(in.begin() + static_cast<std::ptrdiff_t>(d.consumed), in.end());
  DecodedKey next = decode_key(rest, false);
  EXPECT_EQ(next.kind, Kind::key);
}

const DropCase DROPS[] = {
    {"unknown_tilde", "\x1b[99~", 5},
    {"unknown_final", "\x1b[1;2X", 6},
    {"keypad_five", "\x1b[E", 3},
    {"private_report", "\x1b[?1;2c", 7},
    {"mouse_sgr", "\x1b[<0;10;5M", 10},
    {"too_many_params", "\x1b[1;2;3~", 8},
    {"linux_unknown", "\x1b[[Z", 4},
    {"ss3_unknown", "\x1bOx", 3},
    // A control byte cannot continue a sequence: what came before it is dropped.
    {"broken_by_control", "\x1b[1\r", 3},
};

INSTANTIATE_TEST_SUITE_P(Table, DropsUnknown, ::testing::ValuesIn(DROPS),
                         case_name<DropCase>);

TEST(KeyDecoder, EmptyInputNeedsMore) {
  EXPECT_EQ(decode_key({}, false).kind, Kind::need_more);
  EXPECT_EQ(decode_key({}, true).kind, Kind::need_more);
  EXPECT_EQ(decode_key({}, true).consumed, 0u);
}

// Without a '[' or 'O' after it, ESC is the Escape key at once and the byte after it a key.
TEST(KeyDecoder, EscBeforeAByteWithoutAnAltCodeIsEscape) {
  auto in = bytes_of("\x1b,");
  DecodedKey d = decode_key(in, false);
  EXPECT_EQ(d.kind, Kind::key);
  EXPECT_EQ(d.code, 27);
  EXPECT_EQ(d.consumed, 1u);
}

// A UTF-8 character cut short is one key once nothing more comes: the byte 0xE0 typed alone
// (a Latin-1 terminal's a-grave) is no first half of a cursor-block key.
TEST(KeyDecoder, CutUtf8CharacterIsOneKeyWhenIdle) {
  for (std::string s : {"\xe0", "\xe0\xa4", "\xc3"}) {
    auto in = bytes_of(s);
    EXPECT_EQ(decode_key(in, false).kind, Kind::need_more) << s.size();
    DecodedKey d = decode_key(in, true);
    EXPECT_EQ(d.kind, Kind::key);
    EXPECT_EQ(d.code, 0xFF);
    EXPECT_EQ(d.consumed, in.size());
  }
}

TEST(KeyDecoder, EndlessSequenceIsCutOff) {
  auto in = bytes_of("\x1b[" + std::string(100, '1'));
  DecodedKey d = decode_key(in, false);
  EXPECT_EQ(d.kind, Kind::dropped);
  EXPECT_GT(d.consumed, 2u);
  EXPECT_LT(d.consumed, in.size());
}

}  // namespace
}  // namespace platform

}  // namespace vornex
