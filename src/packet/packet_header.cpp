// Recognising the header variant and printing its three lines.
#include "packet/packet_header.h"

#include "console/console_state.h"
#include "product/product_lookup.h"

uint16_t swap_word(uint16_t value) { return static_cast<uint16_t>(value >> 8 | value << 8); }

HeaderVariant classify_packet_header(const PacketHeader& h) {
  uint16_t cap = h.capWord();
  if (h.baud() == 2) return VARIANT_FSC0045;
  if (cap != 0 && h.capValid() == cap) return VARIANT_FSC0048;
  if (h.origNet() == 0xFFFF && cap != 0 && swap_word(h.capValid()) == cap) return VARIANT_FSC0048;
  if (cap != 0 && swap_word(h.capValid()) == cap) return VARIANT_FSC0039;
  return VARIANT_STONEAGE;
}

namespace {

uint16_t zone_or(uint16_t preferred, uint16_t fallback) { return preferred != 0 ? preferred : fallback; }

}  // namespace

void show_packet_header(const PacketHeader& h, const char* file_name) {
  PrintEntry print = console_state.print;
  HeaderVariant variant = classify_packet_header(h);
  unsigned code;
  unsigned revision;
  if (variant == VARIANT_FSC0045 || variant == VARIANT_STONEAGE) {
    code = h.productCodeLo();
    revision = h.revisionMajor();
  } else {
    code = h.productCodeHi() * 256u + h.productCodeLo();
    revision = h.revisionMinor() * 256u + h.revisionMajor();
  }
  unsigned orig_zone_2plus = zone_or(h.origZone(), h.qOrigZone());
  unsigned dest_zone_2plus = zone_or(h.destZone(), h.qDestZone());

  switch (variant) {
    case VARIANT_FSC0045:
      print("\r\nFSC-0045 (AKA version 2.2) packet:  \"%s\"", file_name);
      print("\r\nFrom %u:%u/%u.%u@%.8s to %u:%u/%u.%u@%.8s", h.qOrigZone(), h.origNet(),
            h.origNode(), h.year(), h.domain_at_38(), h.qDestZone(), h.destNet(), h.destNode(),
            h.month(), h.domain_at_46());
      print("\r\nProduced by product #%hu.%hu   Password: \"%.8s\"", code, revision, h.password());
      break;
    case VARIANT_FSC0048:
      print("\r\nFSC-0048 (AKA version 2.N) packet:  \"%s\"", file_name);
      if (h.origNet() == 0xFFFF) {
        print("\r\nFrom %u:%u/%u.%u@???????? to %u:%u/%u.%u@????????", orig_zone_2plus, h.auxNet(),
              h.origNode(), h.origPoint(), dest_zone_2plus, h.destNet(), h.destNode(),
              h.destPoint());
      } else {
        print("\r\nFrom %u:%u/%u.0@???????? to %u:%u/%u.%u@????????", orig_zone_2plus, h.origNet(),
              h.origNode(), dest_zone_2plus, h.destNet(), h.destNode(), h.destPoint());
      }
      print("\r\nProduced by product #%u.%u  Password: \"%.8s\"  Capword: %u", code, revision,
            h.password(), h.capWord());
      break;
    case VARIANT_FSC0039:
      print("\r\nFSC-0039 (AKA version 2.+) [or FSC-0048, AKA version 2.N?) packet:  \"%s\"",
            file_name);
      print("\r\nFrom %u:%u/%u.%u@???????? to %u:%u/%u.%u@????????", orig_zone_2plus, h.origNet(),
            h.origNode(), h.origPoint(), dest_zone_2plus, h.destNet(), h.destNode(), h.destPoint());
      print("\r\nProduced by product #%u.%u  Password: \"%.8s\"  Capword: %u", code, revision,
            h.password(), h.capWord());
      break;
    case VARIANT_STONEAGE:
      print("\r\nStoneage (AKA version 2) packet:  \"%s\"", file_name);
      print("\r\nFrom %u:%u/%u.%u@???????? to %u:%u/%u.%u@%.8s", zone_or(h.qOrigZone(), h.origZone()),
            h.origNet(), h.origNode(), h.origPoint(), zone_or(h.qDestZone(), h.destZone()),
            h.destNet(), h.destNode(), h.destPoint(), h.domain_at_38());
      print("\r\nProduced by #%hu.%hu  Password: \"%.8s\"", code, revision, h.password());
      break;
  }
  show_product(static_cast<uint16_t>(code), static_cast<uint16_t>(revision));
}
