// The classic report's three lines of a packet header, and the product line after them.
#include "report/header_display.h"

#include <cassert>
#include <cstring>
#include <string>
#include <string_view>

#include "console/attributes.h"
#include "console/console_state.h"
#include "product/product_lookup.h"
#include "report/plain_in_place.h"
#include "report/text_in_place.h"

namespace vornex {

using vornex::Address;
using vornex::PacketHeader;
using vornex::PacketInfo;
using vornex::Variant;

namespace {

// The first line of each variant, up to the file name.
constexpr std::string_view FIRST_LINES[] = {
    "\r\nFSC-0045 (AKA version 2.2) packet:  \"",
    "\r\nFSC-0048 (AKA version 2.N) packet:  \"",
    "\r\nFSC-0039 (AKA version 2.+) [or FSC-0048, AKA version 2.N?) packet:  \"",
    "\r\nStoneage (AKA version 2) packet:  \"",
};

// The header's lines made in place, with the bytes cs.print would make of their formats: all of
// them in one reservation in the plain pair's own buffer, or line by line in a buffer of this
// one's, each printed whole on the console. Reading the formats was most of a small packet's
// report.
class HeaderLines {
 public:
  // `names`: the bytes of the file's and the product's names, which only the plain buffer holds.
  explicit HeaderLines(size_t names) : plain_(plain_and_buffered() && names <= NAME_IN_PLACE) {
    if (plain_) start_ = o_ = report_reserve(FIXED_MOST + names);
  }

  bool plain() const { return plain_; }
  template <size_t N>
  HeaderLines& text(const char (&literal)[N]) {
    o_ = put_literal(o_, literal);
    return *this;
  }
  // A name or a first line's text, of any length: only while plain(), since the console's line
  // buffer holds 192 bytes. A caller asks plain() first and prints the bytes itself otherwise.
  HeaderLines& bytes(const char* text, size_t size) {
    assert(plain_);
    o_ = put_text(o_, text, size);
    return *this;
  }
  HeaderLines& number(uint64_t value) {
    o_ = put_decimal(o_, value);
    return *this;
  }
  // "%.8s": up to a NUL, at most 8 bytes.
  HeaderLines& at_most_8(const char* bytes) {
    o_ = put_text(o_, bytes, strnlen(bytes, 8));
    return *this;
  }
  // "%u:%u/%u.%u"
  HeaderLines& address(const Address& a) {
    return number(a.zone).text(":").number(a.net).text("/").number(a.node).text(".").number(a.point);
  }
  // On the console the line made so far is printed now; the plain buffer takes the next after it.
  void end_line() {
    if (plain_) return;
    *o_ = 0;
    console_state.print("%s", text_);
    o_ = text_;
  }
  // The plain buffer's lines written out.
  void finish() {
    if (plain_) report_commit(static_cast<size_t>(o_ - start_));
  }

 private:
  // The fixed text of the four lines, five-digit numbers throughout: under 400 bytes.
  static constexpr size_t FIXED_MOST = 512;
  const bool plain_;
  char text_[192];  // a console line: the longest, five-digit numbers throughout, is under 100 bytes
  char* start_ = text_;
  char* o_ = text_;
};

// The list's name of a product, looked up once for the line that shows it: null for code 0, a
// list not read or a code it does not have.
const std::string* product_name(ProductList& products, uint16_t code) {
  return code != 0 && products.state() == ProductListState::read ? products.name(code) : nullptr;
}

// The product line: the name the list gives `code`, or why there is none. A list that cannot be
// opened has its line printed (it changes the colour); the others go into `out`.
void product_line(HeaderLines& out, ProductList& products, const std::string* name, uint16_t code,
                  uint16_t revision) {
  ConsoleState& cs = console_state;
  if (code == 0) {
    out.text("\r\nFido <tm> or an unregistered product rev ").number(revision).end_line();
  } else if (name != nullptr && out.plain()) {
    out.text("\r\n").bytes(name->c_str(), std::strlen(name->c_str())).text(" rev ").number(revision);
  } else if (name != nullptr) {
    cs.print("\r\n%s rev %u", name->c_str(), revision);
  } else if (products.state() == ProductListState::cannot_open) {
    out.finish();
    cs.print("\r\n");
    if (cs.redirected == 0) cs.cur_attr = ATTR_ERROR;
    cs.print("Couldn't open %s", products.path().c_str());
    cs.cur_attr = ATTR_PKTINFO;
    return;
  } else {
    out.text("\r\nUnknown product rev ").number(revision).end_line();
  }
  out.finish();
}

}  // namespace

void show_packet_header(const PacketHeader& h, const PacketInfo& info, const char* file_name, ProductList& products) {
  const unsigned code = info.product_code;
  const unsigned revision = info.revision;
  const Address& o = info.orig;
  const Address& d = info.dest;
  const size_t name_size = std::strlen(file_name);
  const std::string* product = product_name(products, static_cast<uint16_t>(code));
  HeaderLines out(name_size + (product != nullptr ? product->size() : 0));
  const std::string_view first = FIRST_LINES[static_cast<size_t>(info.variant)];
  if (out.plain()) {
    out.bytes(first.data(), first.size()).bytes(file_name, name_size).text("\"");
  } else {
    console_state.print("%s%s\"", first.data(), file_name);
  }
  out.text("\r\nFrom ");
  switch (info.variant) {
    case Variant::fsc0045:
      out.address(o).text("@").at_most_8(h.domain_at_38());
      out.text(" to ").address(d).text("@").at_most_8(h.domain_at_46()).end_line();
      out.text("\r\nProduced by product #").number(static_cast<unsigned short>(code)).text(".");
      out.number(static_cast<unsigned short>(revision)).text("   Password: \"").at_most_8(h.password()).text("\"");
      break;
    case Variant::fsc0048:
      if (h.origNet() == 0xFFFF) {
        out.address(o);
      } else {
        out.number(o.zone).text(":").number(o.net).text("/").number(o.node).text(".0");
      }
      out.text("@???????? to ").address(d).text("@????????").end_line();
      out.text("\r\nProduced by product #").number(code).text(".").number(revision).text("  Password: \"");
      out.at_most_8(h.password()).text("\"  Capword: ").number(h.capWord());
      break;
    case Variant::fsc0039:
      out.address(o).text("@???????? to ").address(d).text("@????????").end_line();
      out.text("\r\nProduced by product #").number(code).text(".").number(revision).text("  Password: \"");
      out.at_most_8(h.password()).text("\"  Capword: ").number(h.capWord());
      break;
    case Variant::stoneage:
      out.address(o).text("@???????? to ").address(d).text("@").at_most_8(h.domain_at_38()).end_line();
      out.text("\r\nProduced by #").number(static_cast<unsigned short>(code)).text(".");
      out.number(static_cast<unsigned short>(revision)).text("  Password: \"").at_most_8(h.password()).text("\"");
      break;
  }
  out.end_line();
  product_line(out, products, product, static_cast<uint16_t>(code), static_cast<uint16_t>(revision));
}

void show_product(ProductList& products, uint16_t code, uint16_t revision) {
  const std::string* name = product_name(products, code);
  HeaderLines out(name != nullptr ? name->size() : 0);
  product_line(out, products, name, code, revision);
}

}  // namespace vornex
