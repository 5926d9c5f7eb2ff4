// Recognising the header variant and reading its fields as that variant has them.
#include "packet_header.h"

#include <cstring>
#include <iterator>

namespace vornex {

// The search is bounded to 8 bytes, so a field that fills its width without a NUL yields all
// eight, and a NUL in the first byte yields an empty view. The view points into this header's
// bytes and is valid only as long as they are.
std::string_view PacketHeader::chars8(size_t offset) const {
  const char* p = reinterpret_cast<const char*>(bytes + offset);
  const void* nul = std::memchr(p, 0, 8);
  return {p, nul != nullptr ? static_cast<size_t>(static_cast<const char*>(nul) - p) : 8};
}

namespace {

// By the enum's order.
constexpr const char* VARIANT_NAMES[] = {"FSC-0045", "FSC-0048", "FSC-0039", "FTS-0001"};

}  // namespace

const char* variant_name(Variant variant) { return VARIANT_NAMES[static_cast<size_t>(variant)]; }

// The match is exact and case-sensitive. The index becomes the enum value, so the name table must
// stay in the enum's order.
std::optional<Variant> find_variant(std::string_view name) {
  for (size_t i = 0; i < std::size(VARIANT_NAMES); ++i) {
    if (name == VARIANT_NAMES[i]) return static_cast<Variant>(i);
  }
  return std::nullopt;
}

uint16_t swap_word(uint16_t value) { return static_cast<uint16_t>(value >> 8 | value << 8); }

// The order of the tests decides overlapping cases. A baud of 2 wins whatever the capability words
// hold. With 0x0001 at 44 and 0x0100 at 40, an origin net of 0xFFFF gives fsc0048 and any other
// net fsc0039. 0x0101 in both is its own swap, so the equality test must come before the swapped
// one. A capability word of 0 never marks a variant, or a zero-filled header would pass as
// fsc0048.
Variant classify_packet_header(const PacketHeader& h) {
  uint16_t cap = h.capWord();
  if (h.baud() == 2) return Variant::fsc0045;
  if (cap != 0 && h.capValid() == cap) return Variant::fsc0048;
  if (h.origNet() == 0xFFFF && cap != 0 && swap_word(h.capValid()) == cap) return Variant::fsc0048;
  if (cap != 0 && swap_word(h.capValid()) == cap) return Variant::fsc0039;
  return Variant::stoneage;
}

namespace {

uint16_t zone_or(uint16_t preferred, uint16_t fallback) { return preferred != 0 ? preferred : fallback; }

}  // namespace

PacketInfo read_packet_info(const PacketHeader& h) {
  PacketInfo info{};
  info.variant = classify_packet_header(h);
  info.password = h.chars8(26);
  info.capability_word = h.capWord();
  info.capability_valid = h.capValid();
  info.year = h.year();
  info.month = h.month();
  info.day = h.day();
  info.hour = h.hour();
  info.minute = h.minute();
  info.second = h.second();
  info.baud = h.baud();
  // The zones at 46 and 48 are preferred here, and those at 34 and 36 stand in when they are 0.
  // The stoneage case asks in the opposite order.
  const uint16_t zone_2plus_orig = zone_or(h.origZone(), h.qOrigZone());
  const uint16_t zone_2plus_dest = zone_or(h.destZone(), h.qDestZone());
  switch (info.variant) {
    case Variant::fsc0045:
      // In this variant the points occupy the words that hold year and month elsewhere, so
      // info.year and info.month carry those same values.
      info.orig = {h.qOrigZone(), h.origNet(), h.origNode(), h.year(), h.chars8(38)};
      info.dest = {h.qDestZone(), h.destNet(), h.destNode(), h.month(), h.chars8(46)};
      break;
    case Variant::fsc0048:
      // From a point the origin's net is in the filler; from a node the point is 0.
      if (h.origNet() == 0xFFFF) {
        info.orig = {zone_2plus_orig, h.auxNet(), h.origNode(), h.origPoint(), {}};
      } else {
        info.orig = {zone_2plus_orig, h.origNet(), h.origNode(), 0, {}};
      }
      info.dest = {zone_2plus_dest, h.destNet(), h.destNode(), h.destPoint(), {}};
      break;
    case Variant::fsc0039:
      info.orig = {zone_2plus_orig, h.origNet(), h.origNode(), h.origPoint(), {}};
      info.dest = {zone_2plus_dest, h.destNet(), h.destNode(), h.destPoint(), {}};
      break;
    case Variant::stoneage:
      info.orig = {zone_or(h.qOrigZone(), h.origZone()), h.origNet(), h.origNode(), h.origPoint(), {}};
      // The classic form shows the filler at 38 as the destination's domain.
      info.dest = {zone_or(h.qDestZone(), h.destZone()), h.destNet(), h.destNode(), h.destPoint(), h.chars8(38)};
      break;
  }
  if (info.variant == Variant::fsc0045 || info.variant == Variant::stoneage) {
    info.product_code = h.productCodeLo();
    info.revision = h.revisionMajor();
  } else {
    info.product_code = static_cast<uint16_t>(h.productCodeHi() * 256u + h.productCodeLo());
    info.revision = static_cast<uint16_t>(h.revisionMinor() * 256u + h.revisionMajor());
  }
  return info;
}

}  // namespace vornex
