/* vornex for C: a reader over the caller's bytes, one callback per event, typed lines, checks, charsets. */
#ifndef VORNEX_VORNEX_H
#define VORNEX_VORNEX_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The reader.

   Lifetime rules, for every handle of this header:
   - A NULL handle is refused by every function, which then does nothing and returns the value
     it names for it; a function that makes a handle returns NULL and sets errno when it fails.
   - Every view in an event (vornex_bytes, `raw`, `text`, `cause`) is valid only during the callback
     that hands it over: copy what must last.
   - A reader may be freed from inside one of its own callbacks, the read callback included.
     The walk then stops where it is: no further callback is called, not even on_end, and
     vornex_decode_packet() releases the reader and returns VORNEX_END_ENDED_RUN.
   - Inside its own callbacks a reader takes no other call but vornex_reader_offset(),
     vornex_reader_error() and vornex_reader_free(): vornex_decode_packet() is refused
     (VORNEX_END_REFUSED, errno EBUSY), vornex_reader_skip() skips nothing and
     vornex_reader_at_end() answers 0, since a read then would move the bytes the event shows.
   - Handles are not shared between threads without a lock; different handles are
     independent. */

/* The decoder does no I/O of its own: it reads from a memory block or through this callback.
   Returns the count of bytes put at `into` (at most `size`), 0 at the end, or a negative value
   when the read failed: minus an errno value such as -EIO, which the packet's end event then
   carries (-1 alone counts as EIO). */
typedef long (*vornex_read_fn)(void *context, unsigned char *into, size_t size);

/* A forward-only buffered reader; decodes one packet after another from where the last ended. */
typedef struct vornex_reader vornex_reader;

/* Capacity 0 takes the default; a capacity too small for the decoder is raised to its minimum.
   The memory block must outlive the reader; NULL is taken only with a size of 0. Both return
   NULL when out of memory (errno ENOMEM) or given no block or no read callback (EINVAL). */
vornex_reader *vornex_reader_from_memory(const void *data, size_t size, size_t capacity);
vornex_reader *vornex_reader_from_callback(vornex_read_fn read, void *context, size_t capacity);
/* NULL is accepted and does nothing. See the lifetime rules for a call from a callback. */
void vornex_reader_free(vornex_reader *reader);
/* The offset of the next byte to be consumed, from the start of the source; 0 for NULL. */
uint64_t vornex_reader_offset(const vornex_reader *reader);
/* 1 once the source has ended (or failed) and every byte was consumed, reading to find out;
   0 otherwise. 1 for NULL, so that a loop over packets stops. */
int vornex_reader_at_end(vornex_reader *reader);
/* Consumes up to `count` bytes without decoding them; returns how many, fewer only at the end
   of the source. 0 for NULL. */
uint64_t vornex_reader_skip(vornex_reader *reader, uint64_t count);
/* An errno value once a read through the callback failed, else 0; EINVAL for NULL. */
int vornex_reader_error(const vornex_reader *reader);

/* A source that holds several packets one after another is read with a loop. Every ending
   consumes at least one byte of what is left but VORNEX_END_NOT_A_PACKET, which consumes none:
   the caller
   skips past it, one byte to look for the next packet byte by byte, or the 58 bytes of the
   header to pass it over whole.

     while (!vornex_reader_at_end(reader)) {
       vornex_ending how = vornex_decode_packet(reader, &callbacks, context, 0);
       if (how == VORNEX_END_NOT_A_PACKET) vornex_reader_skip(reader, 1);
       else if (how == VORNEX_END_ENDED_RUN || how == VORNEX_END_REFUSED) break;
     }
*/

/* The walk's events. */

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
  VORNEX_END_NOT_A_PACKET,    /* packet type other than 2; nothing consumed */
  VORNEX_END_REFUSED = -1     /* no walk: no reader, a call from its own callback, or no memory */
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

/* The lines of a message's text. */

typedef enum vornex_line_kind {
  VORNEX_LINE_TEXT = 0, /* a plain line, tear and origin lines included */
  VORNEX_LINE_KLUDGE,   /* ^A NAME[:] VALUE */
  VORNEX_LINE_AREA,     /* AREA:TAG as the first line */
  VORNEX_LINE_SEEN_BY,  /* SEEN-BY: ... */
  VORNEX_LINE_PATH      /* ^APATH: ... */
} vornex_line_kind;

/* One line of the text, without its CR, typed. A line longer than 8192 bytes comes in parts:
   the first decides the kind and holds the name; every part but the last has `more` set. A
   text the packet cuts ends with the line it was in. */
typedef struct vornex_line_event {
  uint64_t offset;  /* of this part's first byte */
  uint64_t message; /* the message's index, 1 for the packet's first */
  uint64_t number;  /* 0 for the text's first line */
  vornex_line_kind kind;
  vornex_bytes bytes; /* this part, as it stands */
  vornex_bytes name;  /* a kludge's name (MSGID, Via, ...); empty otherwise */
  vornex_bytes value; /* after the name, its ":" and blanks; AREA's tag; the bytes of a later part */
  uint32_t part;      /* 0 for a line's first part */
  int more;           /* another part of the same line follows */
} vornex_line_event;

/* The checks. */

typedef enum vornex_severity {
  VORNEX_SEVERITY_ERROR = 0, /* damage: bytes that cannot be read as the standard says */
  VORNEX_SEVERITY_WARNING    /* readable, but departing from the FidoNet standards */
} vornex_severity;

/* A problem the checks found, as `vornex --check` reports it. */
typedef struct vornex_problem_event {
  uint64_t offset;
  uint64_t message;         /* the message it belongs to, 1 for the first; 0 for the packet's own */
  const char *code;         /* stable, such as "resync" or "msgid-malformed" */
  vornex_severity severity;
  const char *text;         /* one line in English, NUL-terminated */
  const char *cause;        /* what most likely brought damage about, where the bytes show it; else "" */
} vornex_problem_event;

/* Decoding. */

/* Any callback may be NULL: that event is then answered VORNEX_GO_ON. on_line and on_problem
   cost nothing when NULL: given, the text is split into lines and the checks run. The checks
   see each event first, so its problems come before its own callback, as `vornex --check`
   places them; the lines a text chunk completes come after the chunk's on_text, and on_end is
   a packet's last call. */
typedef struct vornex_callbacks {
  vornex_verdict (*on_header)(void *context, const vornex_header_event *event);
  vornex_verdict (*on_message_start)(void *context, const vornex_message_start_event *event);
  vornex_verdict (*on_message_header)(void *context, const vornex_message_header_event *event);
  vornex_verdict (*on_string)(void *context, const vornex_string_event *event);
  vornex_verdict (*on_text)(void *context, const vornex_text_event *event);
  vornex_verdict (*on_resync)(void *context, const vornex_resync_event *event);
  void (*on_trailer)(void *context, const vornex_trailer_event *event);
  void (*on_end)(void *context, const vornex_end_event *event);
  void (*on_line)(void *context, const vornex_line_event *event);
  void (*on_problem)(void *context, const vornex_problem_event *event);
} vornex_callbacks;

/* Flags for vornex_decode_packet(). */
/* Read on after the terminator, to the end of the source, and report what follows it: so a
   loop over packets one after another goes without it. */
#define VORNEX_SCAN_TRAILER 1

/* Walks one packet from the reader's position, in file order; ends with exactly one on_end
   and returns its ending. Refused with VORNEX_END_REFUSED and no callback at all for a NULL
   reader (errno EINVAL) or a call from inside the reader's own callbacks (EBUSY); when memory
   runs out during the walk (ENOMEM) it stops there without its on_end. `callbacks` may be
   NULL. */
vornex_ending vornex_decode_packet(vornex_reader *reader, const vornex_callbacks *callbacks, void *context,
                                   unsigned flags);

/* A short English name of an ending, such as "terminator" or "premature end"; "refused" for
   VORNEX_END_REFUSED and "unknown" for a value outside the enum. */
const char *vornex_ending_name(vornex_ending how);

/* Charsets. */

/* The charsets a message can be decoded from. */
typedef enum vornex_charset {
  VORNEX_CP437 = 0,
  VORNEX_CP850,
  VORNEX_CP852,
  VORNEX_CP848,
  VORNEX_CP866,
  VORNEX_CP1250,
  VORNEX_CP1251,
  VORNEX_CP1252,
  VORNEX_CP10000,
  VORNEX_LATIN1,
  VORNEX_LATIN2,
  VORNEX_LATIN5,
  VORNEX_LATIN9,
  VORNEX_KOI8R,
  VORNEX_KOI8U,
  VORNEX_UTF8,
  VORNEX_ASCII /* also the national 7-bit sets: bytes from 0x80 up are invalid */
} vornex_charset;

/* The identifier shown for a charset, such as "CP866" or "LATIN-1"; NULL outside the enum. */
const char *vornex_charset_name(vornex_charset charset);
/* An identifier as a CHRS kludge writes it, in any case ("cp866", "IBMPC", "+7_FIDO"): 1 and
   the charset at `*charset` when it is known, else 0. */
int vornex_find_charset(const char *name, size_t size, vornex_charset *charset);

typedef enum vornex_charset_source {
  VORNEX_CHARSET_FROM_CHRS = 0,  /* a ^ACHRS: or ^ACHARSET: kludge */
  VORNEX_CHARSET_FROM_CODEPAGE,  /* a ^ACODEPAGE: kludge, alone or refining CHRS IBMPC */
  VORNEX_CHARSET_FALLBACK        /* neither named a known charset */
} vornex_charset_source;

typedef struct vornex_charset_decision {
  vornex_charset charset;
  vornex_charset_source source;
  vornex_bytes unknown; /* the first identifier passed over as unknown, in the event's look-ahead */
} vornex_charset_decision;

/* A message's charset, decided from the kludges at the start of its text as the look-ahead of
   its header event holds them, before any string is shown: CHRS first, then CODEPAGE, then
   `fallback` (FTS-0001 assumes VORNEX_CP437). NULL gives the fallback. */
vornex_charset_decision vornex_message_charset(const vornex_message_header_event *message, vornex_charset fallback);

typedef enum vornex_unit_kind {
  VORNEX_UNIT_CHARACTER = 0, /* a character to show */
  VORNEX_UNIT_CONTROL,       /* bytes 0x00-0x1F and 0x7F, and decoded C1 code points U+0080-U+009F */
  VORNEX_UNIT_INVALID        /* a byte no character comes from, such as each of a broken UTF-8 sequence */
} vornex_unit_kind;

/* One step of decoded text and the bytes it came from. */
typedef struct vornex_unit {
  vornex_unit_kind kind;
  uint32_t code_point; /* the character, the control or C1 code point; the byte if invalid */
  unsigned char bytes[4];
  size_t size;         /* bytes used: 1 for 8-bit charsets, 1-4 for UTF-8 */
} vornex_unit;

/* Decodes one text after another, chunk by chunk: a UTF-8 sequence a chunk's end cuts is held
   and completed from the next chunk. Making one builds the tables of every 8-bit charset
   through iconv: keep it for the run. NULL when out of memory (errno ENOMEM). */
typedef struct vornex_text_decoder vornex_text_decoder;
vornex_text_decoder *vornex_text_decoder_new(vornex_charset charset);
void vornex_text_decoder_free(vornex_text_decoder *decoder);
/* Starts a new text in `charset`; bytes held from the last are dropped. */
void vornex_text_decoder_restart(vornex_text_decoder *decoder, vornex_charset charset);
/* The text's next bytes; they must stay valid until vornex_text_decoder_next() returns 0. */
void vornex_text_decoder_feed(vornex_text_decoder *decoder, const void *data, size_t size);
/* No bytes follow in this text: what is still held comes out as invalid units. */
void vornex_text_decoder_end(vornex_text_decoder *decoder);
/* 1 and the next unit at `*unit`; 0 when the bytes fed are used up (0 for NULL). */
int vornex_text_decoder_next(vornex_text_decoder *decoder, vornex_unit *unit);
/* Writes the UTF-8 form of a code point to `out` and returns its length, 1-4; a surrogate or a
   value above U+10FFFF gives U+FFFD. */
size_t vornex_utf8(uint32_t code_point, char out[4]);

#ifdef __cplusplus
}
#endif

#endif
