// The classic report's three lines of a packet header, and the product line after them.
#include "report/header_display.h"

#include <cstring>

#include "console/attributes.h"
#include "console/console_state.h"
#include "product/product_lookup.h"
#include "report/text_in_place.h"

namespace vornex {

using vornex::Address;
using vornex::PacketHeader;
using vornex::PacketInfo;
using vornex::Variant;

namespace {

// The From and Produced lines are made in place, with the bytes cs.print would make of their
// formats, and printed whole: reading the formats was most of a small packet's report.
class HeaderLine {
 public:
  template <size_t N>
  HeaderLine& text(const char (&literal)[N]) {
    o_ = put_literal(o_, literal);
    return *this;
  }
  HeaderLine& number(uint64_t value) {
    o_ = put_decimal(o_, value);
    return *this;
  }
  // "%.8s": up to a NUL, at most 8 bytes.
  HeaderLine& at_most_8(const char* bytes) {
    o_ = put_text(o_, bytes, strnlen(bytes, 8));
    return *this;
  }
  // "%u:%u/%u.%u"
  HeaderLine& address(const Address& a) {
    return number(a.zone).text(":").number(a.net).text("/").number(a.node).text(".").number(a.point);
  }
  void print() {
    *o_ = 0;
    console_state.print("%s", text_);
  }

 private:
  char text_[192];  // the longest line, five-digit numbers throughout, is under 100 bytes
  char* o_ = text_;
};

}  // namespace

void show_packet_header(const PacketHeader& h, const PacketInfo& info, const char* file_name, ProductList& products) {
  // Through the member, whose format attribute checks every call.
  ConsoleState& cs = console_state;
  const unsigned code = info.product_code;
  const unsigned revision = info.revision;
  const Address& o = info.orig;
  const Address& d = info.dest;
  HeaderLine from, produced;
  from.text("\r\nFrom ");
  switch (info.variant) {
    case Variant::fsc0045:
      cs.print("\r\nFSC-0045 (AKA version 2.2) packet:  \"%s\"", file_name);
      from.address(o).text("@").at_most_8(h.domain_at_38());
      from.text(" to ").address(d).text("@").at_most_8(h.domain_at_46());
      produced.text("\r\nProduced by product #").number(static_cast<unsigned short>(code)).text(".");
      produced.number(static_cast<unsigned short>(revision)).text("   Password: \"").at_most_8(h.password()).text("\"");
      break;
    case Variant::fsc0048:
      cs.print("\r\nFSC-0048 (AKA version 2.N) packet:  \"%s\"", file_name);
      if (h.origNet() == 0xFFFF) {
        from.address(o);
      } else {
        from.number(o.zone).text(":").number(o.net).text("/").number(o.node).text(".0");
      }
      from.text("@???????? to ").address(d).text("@????????");
      produced.text("\r\nProduced by product #").number(code).text(".").number(revision).text("  Password: \"");
      produced.at_most_8(h.password()).text("\"  Capword: ").number(h.capWord());
      break;
    case Variant::fsc0039:
      cs.print("\r\nFSC-0039 (AKA version 2.+) [or FSC-0048, AKA version 2.N?) packet:  \"%s\"", file_name);
      from.address(o).text("@???????? to ").address(d).text("@????????");
      produced.text("\r\nProduced by product #").number(code).text(".").number(revision).text("  Password: \"");
      produced.at_most_8(h.password()).text("\"  Capword: ").number(h.capWord());
      break;
    case Variant::stoneage:
      cs.print("\r\nStoneage (AKA version 2) packet:  \"%s\"", file_name);
      from.address(o).text("@???????? to ").address(d).text("@").at_most_8(h.domain_at_38());
      produced.text("\r\nProduced by #").number(static_cast<unsigned short>(code)).text(".");
      produced.number(static_cast<unsigned short>(revision)).text("  Password: \"").at_most_8(h.password()).text("\"");
      break;
  }
  from.print();
  produced.print();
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
