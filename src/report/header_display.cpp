// The classic report's three lines of a packet header, and the product line after them.
#include "report/header_display.h"

#include "console/attributes.h"
#include "console/console_state.h"
#include "product/product_lookup.h"

namespace vornex {

using vornex::PacketHeader;
using vornex::PacketInfo;
using vornex::Variant;

void show_packet_header(const PacketHeader& h, const PacketInfo& info, const char* file_name, ProductList& products) {
  // Through the member, whose format attribute checks every call.
  ConsoleState& cs = console_state;
  const unsigned code = info.product_code;
  const unsigned revision = info.revision;
  const vornex::Address& o = info.orig;
  const vornex::Address& d = info.dest;
  switch (info.variant) {
    case Variant::fsc0045:
      cs.print("\r\nFSC-0045 (AKA version 2.2) packet:  \"%s\"", file_name);
      cs.print("\r\nFrom %u:%u/%u.%u@%.8s to %u:%u/%u.%u@%.8s", o.zone, o.net, o.node, o.point, h.domain_at_38(),
            d.zone, d.net, d.node, d.point, h.domain_at_46());
      cs.print("\r\nProduced by product #%hu.%hu   Password: \"%.8s\"", static_cast<unsigned short>(code),
               static_cast<unsigned short>(revision), h.password());
      break;
    case Variant::fsc0048:
      cs.print("\r\nFSC-0048 (AKA version 2.N) packet:  \"%s\"", file_name);
      if (h.origNet() == 0xFFFF) {
        cs.print("\r\nFrom %u:%u/%u.%u@???????? to %u:%u/%u.%u@????????", o.zone, o.net, o.node, o.point, d.zone,
              d.net, d.node, d.point);
      } else {
        cs.print("\r\nFrom %u:%u/%u.0@???????? to %u:%u/%u.%u@????????", o.zone, o.net, o.node, d.zone, d.net,
              d.node, d.point);
      }
      cs.print("\r\nProduced by product #%u.%u  Password: \"%.8s\"  Capword: %u", code, revision, h.password(),
            h.capWord());
      break;
    case Variant::fsc0039:
      cs.print("\r\nFSC-0039 (AKA version 2.+) [or FSC-0048, AKA version 2.N?) packet:  \"%s\"", file_name);
      cs.print("\r\nFrom %u:%u/%u.%u@???????? to %u:%u/%u.%u@????????", o.zone, o.net, o.node, o.point, d.zone,
            d.net, d.node, d.point);
      cs.print("\r\nProduced by product #%u.%u  Password: \"%.8s\"  Capword: %u", code, revision, h.password(),
            h.capWord());
      break;
    case Variant::stoneage:
      cs.print("\r\nStoneage (AKA version 2) packet:  \"%s\"", file_name);
      cs.print("\r\nFrom %u:%u/%u.%u@???????? to %u:%u/%u.%u@%.8s", o.zone, o.net, o.node, o.point, d.zone, d.net,
            d.node, d.point, h.domain_at_38());
      cs.print("\r\nProduced by #%hu.%hu  Password: \"%.8s\"", static_cast<unsigned short>(code),
               static_cast<unsigned short>(revision), h.password());
      break;
  }
  show_product(products, static_cast<uint16_t>(code), static_cast<uint16_t>(revision));
}

void show_product(ProductList& products, uint16_t code, uint16_t revision) {
  ConsoleState& cs = console_state;
  if (code == 0) {
    cs.print("\r\nFido <tm> or an unregistered product rev %u", revision);
    return;
  }
  switch (products.state()) {
    case ProductListState::not_found: break;
    case ProductListState::cannot_open:
      cs.print("\r\n");
      if (cs.redirected == 0) cs.cur_attr = ATTR_ERROR;
      cs.print("Couldn't open %s", products.path().c_str());
      cs.cur_attr = ATTR_PKTINFO;
      return;
    case ProductListState::read:
      if (const std::string* name = products.name(code)) {
        cs.print("\r\n%s rev %u", name->c_str(), revision);
        return;
      }
      break;
  }
  cs.print("\r\nUnknown product rev %u", revision);
}

}  // namespace vornex
