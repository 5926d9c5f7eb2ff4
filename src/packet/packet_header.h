// The 58-byte type-2 packet header: its fields, its four variants and what each variant reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace vornex {

inline constexpr size_t PACKET_HEADER_SIZE = 58;
inline constexpr uint16_t PACKET_TYPE_2 = 2;

// The header bytes as they stand in the file; every field is decoded little-endian at its offset.
struct PacketHeader {
  uint8_t bytes[PACKET_HEADER_SIZE] = {};

  uint16_t word(size_t offset) const {
    return static_cast<uint16_t>(bytes[offset] | bytes[offset + 1] << 8);
  }
  uint16_t origNode() const { return word(0); }
  uint16_t destNode() const { return word(2); }
  uint16_t year() const { return word(4); }
  uint16_t month() const { return word(6); }
  uint16_t day() const { return word(8); }
  uint16_t hour() const { return word(10); }
  uint16_t minute() const { return word(12); }
  uint16_t second() const { return word(14); }
  uint16_t baud() const { return word(16); }
  uint16_t packetType() const { return word(18); }
  uint16_t origNet() const { return word(20); }
  uint16_t destNet() const { return word(22); }
  uint8_t productCodeLo() const { return bytes[24]; }
  uint8_t revisionMajor() const { return bytes[25]; }
  const char* password() const { return reinterpret_cast<const char*>(bytes + 26); }
  uint16_t qOrigZone() const { return word(34); }
  uint16_t qDestZone() const { return word(36); }
  uint16_t auxNet() const { return word(38); }
  uint16_t capValid() const { return word(40); }
  uint8_t productCodeHi() const { return bytes[42]; }
  uint8_t revisionMinor() const { return bytes[43]; }
  uint16_t capWord() const { return word(44); }
  uint16_t origZone() const { return word(46); }
  uint16_t destZone() const { return word(48); }
  uint16_t origPoint() const { return word(50); }
  uint16_t destPoint() const { return word(52); }
  // The 8-byte fields read as domain names in some variants.
  const char* domain_at_38() const { return reinterpret_cast<const char*>(bytes + 38); }
  const char* domain_at_46() const { return reinterpret_cast<const char*>(bytes + 46); }
  // An 8-byte field up to its NUL.
  std::string_view chars8(size_t offset) const;
};

enum class Variant { fsc0045, fsc0048, fsc0039, stoneage };

// "FTS-0001", "FSC-0039", "FSC-0045" or "FSC-0048", as the views name a variant, and back.
const char* variant_name(Variant variant);
std::optional<Variant> find_variant(std::string_view name);

struct Address {
  uint16_t zone, net, node, point;
  std::string_view domain;  // empty where the variant carries none; a view into the header
};

// The header's fields as its variant reads them, the same values the classic report shows.
struct PacketInfo {
  Variant variant;
  Address orig, dest;
  uint16_t product_code, revision;  // revision: major in the low byte where the variant has a minor
  std::string_view password;        // up to its NUL, at most 8 bytes
  uint16_t capability_word, capability_valid;
  uint16_t year, month, day, hour, minute, second;  // month as stored, 0-11 by the standard
  uint16_t baud;
};

uint16_t swap_word(uint16_t value);
Variant classify_packet_header(const PacketHeader& header);
// The views in the result point into `header`.
PacketInfo read_packet_info(const PacketHeader& header);

}  // namespace vornex
