/* The packet decoder for C: a reader handle over the caller's bytes, and one callback per event. */
#ifndef VORNEX_VORNEX_H
#define VORNEX_VORNEX_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The decoder does no I/O of its own: it reads from a memory block or through this callback.
   Returns the count of bytes put at `into` (at most `size`), 0 at the end, or a negative value
   when the read failed: minus an errno value such as -EIO, which the packet's end event then
   carries (-1 alone counts as EIO). */
typedef long (*vornex_read_fn)(void *context, unsigned char *into, size_t size);

/* A forward-only buffered reader; decodes one packet after another from where the last ended. */
typedef struct vornex_reader vornex_reader;

/* Capacity 0 takes the default; a capacity too small for the decoder is raised to its minimum.
   The memory block must outlive the reader. Both return NULL when out of memory. */
vornex_reader *vornex_reader_from_memory(const void *data, size_t size, size_t capacity);
vornex_reader *vornex_reader_from_callback(vornex_read_fn read, void *context, size_t capacity);
void vornex_reader_free(vornex_reader *reader);
/* The offset of the next byte to be consumed, from the start of the source. */
uint64_t vornex_reader_offset(const vornex_reader *reader);

/* The answer to each event. */
typedef enum vornex_verdict {
  VORNEX_GO_ON = 0,
  VORNEX_SKIP_TEXT,      /* the rest of this text is still walked, its chunks marked skipped */
  VORNEX_ABANDON_PACKET, /* the packet ends here as VORNEX_END_ABANDONED */
  VORNEX_END_RUN         /* the packet ends here as VORNEX_END_ENDED_RUN */
} vornex_verdict;

typedef enum vornex_variant {
  VORNEX_FSC0045 = 0,
  VORNEX_FSC0048,
  VORNEX_FSC0039,
  VORNEX_STONEAGE
} vornex_variant;

typedef enum vornex_string_field {
  VORNEX_FIELD_DATE = 0,
  VORNEX_FIELD_TO,
  VORNEX_FIELD_FROM,
  VORNEX_FIELD_SUBJECT
} vornex_string_field;

typedef enum vornex_string_problem {
  VORNEX_STRING_OK = 0,
  VORNEX_STRING_UNTERMINATED, /* no NUL within the field's width */
  VORNEX_STRING_WRONG_LENGTH  /* the date is not 19 characters and its NUL */
} vornex_string_problem;

typedef enum vornex_ending {
  VORNEX_END_TERMINATOR = 0,  /* a type word of 0: the sound ending */
  VORNEX_END_UNEXPECTED_END,  /* no whole type word */
  VORNEX_END_INCOMPLETE_HEADER,
  VORNEX_END_NO_TEXT,
  VORNEX_END_PREMATURE_END,   /* a full text chunk without NUL, then nothing */
  VORNEX_END_ABANDONED,
  VORNEX_END_ENDED_RUN,
  VORNEX_END_SHORT_FILE,      /* fewer than 58 bytes */
  VORNEX_END_NOT_A_PACKET     /* packet type other than 2 */
} vornex_ending;

/* Bytes as they stand in the packet, not NUL-terminated. Every view in an event is valid only
   during the callback that hands it over. */
typedef struct vornex_bytes {
  const char *data;
  size_t size;
} vornex_bytes;

typedef struct vornex_address {
  uint16_t zone, net, node, point;
  vornex_bytes domain; /* empty where the variant carries none */
} vornex_address;

typedef struct vornex_header_event {
  uint64_t offset;
  const unsigned char *raw; /* the 58 header bytes */
  vornex_variant variant;
  vornex_address orig, dest;
  uint16_t product_code, revision;
  vornex_bytes password;
  uint16_t capability_word, capability_valid;
  uint16_t year, month, day, hour, minute, second; /* month as stored, 0-11 by the standard */
  uint16_t baud;
} vornex_header_event;

typedef struct vornex_message_start_event {
  uint64_t offset; /* of the type word */
  uint64_t index;  /* 1 for the packet's first message */
} vornex_message_start_event;

typedef struct vornex_message_header_event {
  uint64_t offset; /* of the type word */
  uint64_t index;
  uint16_t orig_node, dest_node, orig_net, dest_net, attribute;
  int16_t cost;
  vornex_bytes lookahead; /* the bytes after the fixed part, as far as the reader holds them */
} vornex_message_header_event;

typedef struct vornex_string_event {
  uint64_t offset;
  vornex_string_field field;
  vornex_bytes bytes; /* up to its NUL, at most the field's width - 1 */
  int accepted;       /* 0: grunged, and `problem` says why */
  vornex_string_problem problem;
  uint64_t next_offset;
  vornex_bytes raw; /* every byte the field takes, the one a grunged string drops included */
} vornex_string_event;

typedef struct vornex_text_event {
  uint64_t offset;
  uint64_t index; /* 0 for the message's first chunk */
  vornex_bytes bytes;
  int last;       /* the text ends with this chunk */
  int terminated; /* a NUL ended the text */
  int skipped;    /* after a VORNEX_SKIP_TEXT verdict */
} vornex_text_event;

typedef struct vornex_resync_event {
  uint64_t offset;
  uint16_t word; /* a type word neither 0 nor 2: the walk slides on by one byte */
} vornex_resync_event;

typedef struct vornex_trailer_event {
  uint64_t offset;
  uint64_t length;
  int padding_only; /* every byte NUL or Ctrl-Z */
} vornex_trailer_event;

typedef struct vornex_end_event {
  uint64_t offset;
  vornex_ending how;
  uint64_t messages;    /* messages whose fixed part was read whole */
  uint64_t next_offset; /* the first byte not consumed */
  int error;            /* an errno value when a failing read cut the packet short, else 0 */
} vornex_end_event;

/* Any callback may be NULL: that event is then answered VORNEX_GO_ON. */
typedef struct vornex_callbacks {
  vornex_verdict (*on_header)(void *context, const vornex_header_event *event);
  vornex_verdict (*on_message_start)(void *context, const vornex_message_start_event *event);
  vornex_verdict (*on_message_header)(void *context, const vornex_message_header_event *event);
  vornex_verdict (*on_string)(void *context, const vornex_string_event *event);
  vornex_verdict (*on_text)(void *context, const vornex_text_event *event);
  vornex_verdict (*on_resync)(void *context, const vornex_resync_event *event);
  void (*on_trailer)(void *context, const vornex_trailer_event *event);
  void (*on_end)(void *context, const vornex_end_event *event);
} vornex_callbacks;

/* Flags for vornex_decode_packet(). */
#define VORNEX_SCAN_TRAILER 1 /* read on after the terminator and report what follows it */

/* Walks one packet from the reader's position, in file order; ends with exactly one on_end
   and returns its ending. */
vornex_ending vornex_decode_packet(vornex_reader *reader, const vornex_callbacks *callbacks, void *context,
                                   unsigned flags);

/* A short English name of an ending, such as "terminator" or "premature end". */
const char *vornex_ending_name(vornex_ending how);

#ifdef __cplusplus
}
#endif

#endif
