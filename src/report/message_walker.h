// Walking the packed messages that follow the packet header.
#pragma once

#include <cstdint>
#include <cstdio>

// The driver's message counters; the walker adds to both.
extern uint16_t msgs_in_packet;
extern uint32_t msgs_total;

// Reads from the current position (byte 58) to the end of the packet, showing every message.
void walk_messages(FILE* file);
