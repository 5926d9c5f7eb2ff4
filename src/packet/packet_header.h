// The 58-byte type-2 packet header: its fields, its four variants and their display.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr size_t PACKET_HEADER_SIZE = 58;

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
};

enum HeaderVariant { VARIANT_FSC0045, VARIANT_FSC0048, VARIANT_FSC0039, VARIANT_STONEAGE };

uint16_t swap_word(uint16_t value);
HeaderVariant classify_packet_header(const PacketHeader& header);
void show_packet_header(const PacketHeader& header, const char* file_name);
