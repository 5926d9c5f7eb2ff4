// The classic report's three lines of a packet header, and the product line after them.
#pragma once

#include "packet/packet_header.h"

void show_packet_header(const vornex::PacketHeader& header, const vornex::PacketInfo& info, const char* file_name);
