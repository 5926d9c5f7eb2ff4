// The classic report's three lines of a packet header, and the product line after them.
#pragma once

#include <cstdint>

#include "packet/packet_header.h"

namespace vornex {

class ProductList;

void show_packet_header(const vornex::PacketHeader& header, const vornex::PacketInfo& info, const char* file_name,
                        ProductList& products);
// The product line: the name the list gives `code`, or why there is none.
void show_product(ProductList& products, uint16_t code, uint16_t revision);

}  // namespace vornex
