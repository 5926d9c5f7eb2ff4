/* A shared object that links the static library: counts the messages of a packet in memory. */
#include <stddef.h>

#include <vornex/vornex.h>

static vornex_verdict count(void *context, const vornex_message_start_event *event) {
  (void)event;
  ++*(long *)context;
  return VORNEX_GO_ON;
}

/* The packet's messages, or -1 when it does not end with its terminator. */
long packet_messages(const void *packet, size_t size) {
  vornex_callbacks callbacks = {0};
  vornex_reader *reader = vornex_reader_from_memory(packet, size, 0);
  long messages = 0;
  vornex_ending how;
  callbacks.on_message_start = count;
  how = vornex_decode_packet(reader, &callbacks, &messages, 0);
  vornex_reader_free(reader);
  return how == VORNEX_END_TERMINATOR ? messages : -1;
}
