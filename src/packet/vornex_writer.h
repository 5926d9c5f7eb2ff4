/* The packet writer for C: header, messages, text in chunks and the terminator, through a callback. */
#ifndef VORNEX_VORNEX_WRITER_H
#define VORNEX_VORNEX_WRITER_H

#include <stddef.h>
#include <stdint.h>

#include "vornex.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The writer does no I/O of its own: every byte goes through this callback, in order, as soon
   as it is made. Returns 0 when it took all `size` bytes; anything else fails the writer. */
typedef int (*vornex_write_fn)(void *context, const unsigned char *data, size_t size);

typedef struct vornex_writer vornex_writer;

/* NULL when out of memory. */
vornex_writer *vornex_writer_new(vornex_write_fn write, void *context);
void vornex_writer_free(vornex_writer *writer);

typedef struct vornex_writer_address {
  uint16_t zone, net, node, point;
  const char *domain; /* NULL or "" for none; FSC-0045 only */
} vornex_writer_address;

typedef struct vornex_packet_fields {
  vornex_variant variant;
  vornex_writer_address orig, dest;
  uint16_t product_code; /* FTS-0001 and FSC-0045 keep one byte of it */
  uint16_t revision;     /* major in the low byte, minor in the high one where the variant has it */
  const char *password;  /* NULL or at most 8 bytes */
  /* FSC-0039 and FSC-0048: with has_capability_word 0 the word is 0x0001, or 0x0101 for
     FSC-0048 from a node. The copy at byte 40 is written byte-swapped. */
  int has_capability_word;
  uint16_t capability_word;
  /* The creation date, month 0-11: every variant but FSC-0045 needs one, FSC-0045 takes none. */
  int has_created;
  uint16_t year, month, day, hour, minute, second;
  uint16_t baud;
} vornex_packet_fields;

typedef struct vornex_message_fields {
  uint16_t orig_node, dest_node, orig_net, dest_net, attribute;
  int16_t cost;
  const char *date;    /* 19 characters, "DD Mon YY  HH:MM:SS" */
  const char *to;      /* at most 35 bytes */
  const char *from;    /* at most 35 bytes */
  const char *subject; /* at most 71 bytes */
} vornex_message_fields;

/* Each returns 0 when the bytes were written, -1 when a field breaks its rule, a call comes out
   of order (header, then for each message: message, text any number of times, end of message;
   then the end) or the callback failed; the writer then writes nothing more, and
   vornex_writer_error() says why. */
int vornex_write_header(vornex_writer *writer, const vornex_packet_fields *fields);
int vornex_write_message(vornex_writer *writer, const vornex_message_fields *fields);
/* Text bytes, no NUL among them; CR ends a line. */
int vornex_write_text(vornex_writer *writer, const char *bytes, size_t size);
int vornex_write_end_message(vornex_writer *writer);
int vornex_write_end(vornex_writer *writer);

/* "FIELD: REASON" (the field as the JSON view names it, such as "subject" or "created.month")
   or a REASON alone; NULL while nothing has failed. Valid until the writer is freed. */
const char *vornex_writer_error(const vornex_writer *writer);
/* The bytes written so far. */
uint64_t vornex_writer_written(const vornex_writer *writer);

#ifdef __cplusplus
}
#endif

#endif
