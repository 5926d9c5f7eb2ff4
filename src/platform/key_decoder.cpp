// Decoding of xterm, VTE, rxvt and Linux console key sequences into PC key codes.
#include "platform/key_decoder.h"

#include <array>
#include <optional>

#include "packet/ascii.h"

namespace vornex::platform {

namespace {

constexpr uint8_t ESC = 0x1B;
// Longer than any key report; anything longer is noise to throw away.
constexpr size_t MAX_SEQUENCE = 32;

enum Modifier : int { SHIFT = 1, ALT = 2, CTRL = 4 };

enum class Group { function, cursor };

// A key before its modifiers are resolved to a PC code: F1..F12 are function 0..11; the
// cursor block is indexed in the order of the tables below.
struct KeyId {
  Group group;
  int index;
  int mods = 0;
};

enum Cursor : int { HOME, UP, PG_UP, LEFT, RIGHT, END, DOWN, PG_DN, INSERT, DELETE };

constexpr std::array<int, 12> FN_PLAIN = {0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x40,
                                          0x41, 0x42, 0x43, 0x44, 0x85, 0x86};
constexpr std::array<int, 12> FN_SHIFT = {0x54, 0x55, 0x56, 0x57, 0x58, 0x59,
                                          0x5A, 0x5B, 0x5C, 0x5D, 0x87, 0x88};
constexpr std::array<int, 12> FN_CTRL = {0x5E, 0x5F, 0x60, 0x61, 0x62, 0x63,
                                         0x64, 0x65, 0x66, 0x67, 0x89, 0x8A};
constexpr std::array<int, 12> FN_ALT = {0x68, 0x69, 0x6A, 0x6B, 0x6C, 0x6D,
                                        0x6E, 0x6F, 0x70, 0x71, 0x8B, 0x8C};

// Home, Up, PgUp, Left, Right, End, Down, PgDn, Insert, Delete.
constexpr std::array<int, 10> CURSOR_PLAIN = {0x47, 0x48, 0x49, 0x4B, 0x4D,
                                              0x4F, 0x50, 0x51, 0x52, 0x53};
constexpr std::array<int, 10> CURSOR_CTRL = {0x77, 0x8D, 0x84, 0x73, 0x74,
                                             0x75, 0x91, 0x76, 0x92, 0x93};
constexpr std::array<int, 10> CURSOR_ALT = {0x97, 0x98, 0x99, 0x9B, 0x9D,
                                            0x9F, 0xA0, 0xA1, 0xA2, 0xA3};

// The number before '~' (also before the rxvt '$', '^', '@' finals). rxvt and the Linux
// console send Shift+F3..F10 as the VT220 keys F13..F20; Shift+F1/F2 match F11/F12.
struct TildeKey {
  int number;
  KeyId key;
};
constexpr std::array<TildeKey, 28> TILDE_KEYS = {{
    {1, {Group::cursor, HOME}},       {2, {Group::cursor, INSERT}},
    {3, {Group::cursor, DELETE}},     {4, {Group::cursor, END}},
    {5, {Group::cursor, PG_UP}},       {6, {Group::cursor, PG_DN}},
    {7, {Group::cursor, HOME}},       {8, {Group::cursor, END}},
    {11, {Group::function, 0}},        {12, {Group::function, 1}},
    {13, {Group::function, 2}},        {14, {Group::function, 3}},
    {15, {Group::function, 4}},        {17, {Group::function, 5}},
    {18, {Group::function, 6}},        {19, {Group::function, 7}},
    {20, {Group::function, 8}},        {21, {Group::function, 9}},
    {23, {Group::function, 10}},       {24, {Group::function, 11}},
    {25, {Group::function, 2, SHIFT}}, {26, {Group::function, 3, SHIFT}},
    {28, {Group::function, 4, SHIFT}}, {29, {Group::function, 5, SHIFT}},
    {31, {Group::function, 6, SHIFT}}, {32, {Group::function, 7, SHIFT}},
    {33, {Group::function, 8, SHIFT}}, {34, {Group::function, 9, SHIFT}},
}};

// Final letters of CSI and SS3 reports; lower case a-d are rxvt's modified arrows (Shift
// after CSI, Ctrl after SS3).
std::optional<KeyId> letter_key(uint8_t final, int rxvt_arrow_mod) {
  switch (final) {
    case 'A': return KeyId{Group::cursor, UP};
    case 'B': return KeyId{Group::cursor, DOWN};
    case 'C': return KeyId{Group::cursor, RIGHT};
    case 'D': return KeyId{Group::cursor, LEFT};
    case 'H': return KeyId{Group::cursor, HOME};
    case 'F': return KeyId{Group::cursor, END};
    case 'P': return KeyId{Group::function, 0};
    case 'Q': return KeyId{Group::function, 1};
    case 'R': return KeyId{Group::function, 2};
    case 'S': return KeyId{Group::function, 3};
    case 'a': return KeyId{Group::cursor, UP, rxvt_arrow_mod};
    case 'b': return KeyId{Group::cursor, DOWN, rxvt_arrow_mod};
    case 'c': return KeyId{Group::cursor, RIGHT, rxvt_arrow_mod};
    case 'd': return KeyId{Group::cursor, LEFT, rxvt_arrow_mod};
    default: return std::nullopt;
  }
}

// xterm's modifier parameter: 1 + (Shift 1, Alt 2, Ctrl 4, Meta 8); Meta counts as Alt.
int xterm_modifiers(int param) {
  if (param < 2) return 0;
  int bits = param - 1;
  int mods = bits & (SHIFT | ALT | CTRL);
  if (bits & 8) mods |= ALT;
  return mods;
}

DecodedKey key(size_t consumed, int code, int scan = -1) {
  return {DecodedKey::Kind::key, consumed, code, scan};
}

DecodedKey dropped(size_t consumed) { return {DecodedKey::Kind::dropped, consumed, 0, -1}; }

DecodedKey incomplete(std::span<const uint8_t> bytes, bool idle) {
  return idle ? dropped(bytes.size()) : DecodedKey{};
}

// Alt wins over Ctrl, Ctrl over Shift, as on the PC keyboard.
DecodedKey resolve(KeyId id, int extra_mods, size_t consumed) {
  int mods = id.mods | extra_mods;
  size_t i = static_cast<size_t>(id.index);
  if (id.group == Group::function) {
    const auto& table = (mods & ALT)    ? FN_ALT
                        : (mods & CTRL)  ? FN_CTRL
                        : (mods & SHIFT) ? FN_SHIFT
                                          : FN_PLAIN;
    return key(consumed, 0, table[i]);
  }
  if (mods & ALT) return key(consumed, 0, CURSOR_ALT[i]);
  if (mods & CTRL) return key(consumed, 0xE0, CURSOR_CTRL[i]);
  return key(consumed, 0xE0, CURSOR_PLAIN[i]);
}

bool is_final(uint8_t c) { return (c >= 0x40 && c <= 0x7E) || c == '$'; }

DecodedKey decode_linux_function(std::span<const uint8_t> bytes, bool idle) {
  if (bytes.size() < 4) return incomplete(bytes, idle);
  uint8_t c = bytes[3];
  if (c >= 'A' && c <= 'E') return resolve({Group::function, c - 'A'}, 0, 4);
  return dropped(4);
}

DecodedKey decode_csi(std::span<const uint8_t> bytes, bool idle) {
  if (bytes.size() >= 3 && bytes[2] == '[') return decode_linux_function(bytes, idle);
  std::array<int, 2> params = {0, 0};
  size_t nparams = 0;
  bool plain = true;  // only digits and ';' between CSI and the final byte
  size_t i = 2;
  for (; i < bytes.size() && !is_final(bytes[i]); ++i) {
    uint8_t c = bytes[i];
    if (i >= MAX_SEQUENCE) return dropped(i);
    if (c >= '0' && c <= '9') {
      if (nparams < params.size() && params[nparams] < 1000) {
        params[nparams] = params[nparams] * 10 + (c - '0');
      }
    } else if (c == ';') {
      ++nparams;
    } else if (c >= 0x20 && c <= 0x3F) {
      plain = false;
    } else {
      return dropped(i);  // not part of any sequence: the byte starts the next key
    }
  }
  if (i == bytes.size()) return incomplete(bytes, idle);
  size_t consumed = i + 1;
  if (!plain || nparams > 1) return dropped(consumed);
  uint8_t final = bytes[i];
  int mods = xterm_modifiers(params[1]);
  if (final == 'Z') return key(consumed, 0, 0x0F);  // Shift+Tab
  if (final == '~' || final == '$' || final == '^' || final == '@') {
    if (final == '$') mods |= SHIFT;
    if (final == '^') mods |= CTRL;
    if (final == '@') mods |= CTRL | SHIFT;
    for (const TildeKey& t : TILDE_KEYS) {
      if (t.number == params[0]) return resolve(t.key, mods, consumed);
    }
    return dropped(consumed);
  }
  if (auto id = letter_key(final, SHIFT)) return resolve(*id, mods, consumed);
  return dropped(consumed);
}

// SS3 keys; old xterms put a modifier digit between "ESC O" and the final letter.
DecodedKey decode_ss3(std::span<const uint8_t> bytes, bool idle) {
  int param = 0;
  size_t i = 2;
  for (; i < bytes.size() && bytes[i] >= '0' && bytes[i] <= '9'; ++i) {
    if (i >= MAX_SEQUENCE) return dropped(i);
    if (param < 1000) param = param * 10 + (bytes[i] - '0');
  }
  if (i == bytes.size()) return incomplete(bytes, idle);
  uint8_t final = bytes[i];
  if (final < 0x40 || final > 0x7E) return dropped(i);
  if (auto id = letter_key(final, CTRL)) return resolve(*id, xterm_modifiers(param), i + 1);
  return dropped(i + 1);
}

// Terminals send Alt+key as ESC then the key; the PC gives Alt+letter and Alt+digit their own
// scan codes, so that they are never taken for the plain letter (Alt+X is not X).
int alt_scan(uint8_t c) {
  static constexpr const char* rows[] = {"QWERTYUIOP", "ASDFGHJKL", "ZXCVBNM"};
  static constexpr int first_scan[] = {0x10, 0x1E, 0x2C};
  c = static_cast<uint8_t>(vornex::ascii_upper(c));
  for (int r = 0; r < 3; ++r) {
    for (int i = 0; rows[r][i] != 0; ++i) {
      if (rows[r][i] == c) return first_scan[r] + i;
    }
  }
  if (c >= '1' && c <= '9') return 0x78 + (c - '1');
  if (c == '0') return 0x81;
  return 0;
}

// A character outside ASCII, a whole UTF-8 sequence or a lone byte, is one key press. It names
// no command, and it must never come as 0xE0, the first code of a cursor-block key.
constexpr int OTHER_CHARACTER = 0xFF;

DecodedKey decode_other_character(std::span<const uint8_t> bytes, bool idle) {
  uint8_t lead = bytes[0];
  size_t length = lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3 : lead >= 0xF0 && lead <= 0xF4 ? 4 : 1;
  for (size_t i = 1; i < length; ++i) {
    if (i == bytes.size()) return idle ? key(i, OTHER_CHARACTER) : DecodedKey{};
    if ((bytes[i] & 0xC0) != 0x80) return key(i, OTHER_CHARACTER);
  }
  return key(length, OTHER_CHARACTER);
}

}  // namespace

DecodedKey decode_key(std::span<const uint8_t> bytes, bool idle) {
  if (bytes.empty()) return {};
  uint8_t b = bytes[0];
  if (b == 0) return key(1, 0, 0x03);  // Ctrl+Space / Ctrl+@, as the PC reports Ctrl+2
  if (b == 0x7F) return key(1, 0x08);  // the Backspace key of most terminals
  if (b >= 0x80) return decode_other_character(bytes, idle);
  if (b != ESC) return key(1, b);
  if (bytes.size() == 1) return idle ? key(1, ESC) : DecodedKey{};
  if (bytes[1] == '[') return decode_csi(bytes, idle);
  if (bytes[1] == 'O') return decode_ss3(bytes, idle);
  if (int scan = alt_scan(bytes[1]); scan != 0) return key(2, 0, scan);
  return key(1, ESC);
}

}  // namespace vornex::platform
