// Walking packed messages: header line, attribute names, four strings, chunked text, resync.
#include "report/message_walker.h"

#include <cstring>

#include "console/attributes.h"
#include "console/console_state.h"
#include "console/keys.h"
#include "console/video_writer.h"
#include "report/message_recap.h"
#include "report/renderers.h"
#include "report/work_buffer.h"
#include "platform/console_device.h"

uint16_t msgs_in_packet = 0;
uint32_t msgs_total = 0;

namespace {

ConsoleState& cs = console_state;

constexpr int ATTRIBUTE_NAME_SLOT = 11;
constexpr char attribute_names[16][ATTRIBUTE_NAME_SLOT] = {
    "MSGPRIVATE", "MSGCRASH", "MSGREAD", "MSGSENT", "MSGFILE",  "MSGFWD", "MSGORPHAN", "MSGKILL",
    "MSGLOCAL",   "MSGXX1",   "MSGXX2",  "MSGFRQ",  "MSGRRQ",   "MSGCPT", "MSGARQ",    "MSGURQ",
};

constexpr uint16_t MSG_TYPE_END = 0;
constexpr uint16_t MSG_TYPE_PACKED = 2;

struct StringField {
  size_t width;
  bool needs_full_read;  // the date must be read whole; the others fail only on no byte at all
  const char* label;
  const char* grunged_label;
  char* recap;
};

enum class Outcome { next, leave };

Outcome error_tail(const char* message) {
  cs.print("\r\n");
  cs.cur_attr = ATTR_SERIOUS;
  cs.print("%s", message);
  cs.cur_attr = ATTR_TEXT;
  message_recap.clear_strings();
  cs.print("\r\n");
  return Outcome::leave;
}

void pause_before(bool not_first) {
  if (cs.nonstop == 0 && not_first && cs.redirected == 0) {
    pause_for_key();
    clear_screen();
  }
}

Outcome read_string_field(FILE* file, const StringField& field) {
  off_t mark = ftello(file);
  // Byte by byte, stopping after a NUL: the same bytes as one read of the whole width up to
  // there, and the file then already stands where the seek below would put it. The date is
  // read whole, since fewer than 20 bytes fail it whatever they hold.
  size_t n = 0;
  bool nul_read = false;
  while (n < field.width && !(nul_read && !field.needs_full_read)) {
    int c = getc_unlocked(file);
    if (c == EOF) break;
    work_buffer[n++] = static_cast<char>(c);
    nul_read = nul_read || c == 0;
  }
  if (field.needs_full_read ? n < field.width : n == 0) return error_tail("Incomplete msg header");
  bool accepted;
  if (field.needs_full_read) {
    accepted = std::memchr(work_buffer, 0, field.width - 1) == nullptr && work_buffer[field.width - 1] == 0;
  } else {
    accepted = nul_read;
  }
  if (accepted) {
    cs.print("%s", field.label);
  } else {
    cs.print("\r\n");
    cs.cur_attr = ATTR_SERIOUS;
    cs.print("Grunged");
    cs.cur_attr = ATTR_MSGHDR;
    cs.print("%s", field.grunged_label);
  }
  // Only the bytes read count: a short read without NUL ends there.
  work_buffer[n < field.width ? n : field.width - 1] = 0;
  work_buffer[field.width - 1] = 0;
  size_t length = std::strlen(work_buffer);
  std::memcpy(field.recap, work_buffer, length + 1);
  if (print_field(work_buffer) == -1) return Outcome::leave;
  // A seek on a stream costs a system call even inside its buffer; skip it when it would not move.
  if (length + 1 != n) fseeko(file, mark + static_cast<off_t>(length) + 1, SEEK_SET);
  return Outcome::next;
}

// Reads up to one chunk of text; returns the count read. A NUL right after the bytes read ends
// the chunk there, as zero-filling the whole buffer first would, without writing 8 KiB each time.
size_t read_chunk(FILE* file) {
  size_t n = std::fread(work_buffer, 1, TEXT_CHUNK, file);
  work_buffer[n] = 0;
  return n;
}

Outcome show_message_text(FILE* file) {
  off_t mark = ftello(file);
  if (read_chunk(file) == 0) return error_tail("No msg text");
  bool skipping = false;
  for (;;) {
    const void* nul = std::memchr(work_buffer, 0, TEXT_CHUNK);
    size_t length = nul != nullptr ? static_cast<size_t>(static_cast<const char*>(nul) - work_buffer) : TEXT_CHUNK;
    if (length == 0) {
      fseeko(file, mark + 1, SEEK_SET);
      return Outcome::next;
    }
    work_buffer[TEXT_CHUNK] = 0;
    cs.cur_attr = ATTR_TEXT;
    cs.print("\r\n");
    if (!skipping) {
      int16_t r = print_text(work_buffer);
      if (r == -1) return Outcome::leave;
      if (static_cast<size_t>(r) < length) skipping = true;
    }
    if (length < TEXT_CHUNK) {
      fseeko(file, mark + static_cast<off_t>(length) + 1, SEEK_SET);
      return Outcome::next;
    }
    mark = ftello(file);
    if (read_chunk(file) == 0) {
      cs.print("\r\n");
      cs.cur_attr = ATTR_SERIOUS;
      cs.print("Premature end of message");
      return Outcome::leave;
    }
  }
}

// One step of sliding over damage; a waiting A abandons the packet.
Outcome resync_step(FILE* file) {
  cs.print("\r\n");
  cs.cur_attr = ATTR_SERIOUS;
  cs.print("Grunged packet: attempting resync, expect some garbage");
  platform::ConsoleDevice* dev = platform::active_console();
  if (dev != nullptr && dev->key_waiting() && key_upper(get_key()) == 'A') {
    cs.print("\r\nKeyboard abort\r\n");
    return Outcome::leave;
  }
  fseeko(file, -1, SEEK_CUR);
  return Outcome::next;
}

Outcome walk_one(FILE* file) {
  uint8_t type_bytes[2];
  if (std::fread(type_bytes, 2, 1, file) != 1) return error_tail("Unexpected end of packet");
  uint16_t msg_type = static_cast<uint16_t>(type_bytes[0] | type_bytes[1] << 8);
  if (msg_type == MSG_TYPE_END) {
    cs.print("\r\n");
    cs.cur_attr = ATTR_SUMMARY;
    cs.print("End of packet: %u msg%s", msgs_in_packet, msgs_in_packet == 1 ? "" : "s");
    return Outcome::leave;
  }
  if (msg_type != MSG_TYPE_PACKED) return resync_step(file);

  pause_before(msgs_in_packet != 0);
  size_t got = std::fread(message_recap.fixed, 1, sizeof message_recap.fixed, file);
  if (got < sizeof message_recap.fixed) return error_tail("Incomplete msg header");
  const MessageRecap& m = message_recap;
  cs.print("\r\n\r\n");
  cs.cur_attr = ATTR_MSGHDR;
  ++msgs_in_packet;
  cs.print("Msg #%u from %u/%u to %u/%u", msgs_in_packet, m.origNet(), m.origNode(), m.destNet(),
           m.destNode());
  cs.print("  *  Attrib: %u  Cost: %d", m.attribute(), m.cost());
  ++msgs_total;
  if (m.attribute() != 0) {
    cs.print("\r\n");
    for (int bit = 0; bit < 16; ++bit) {
      if (m.attribute() & (1u << bit)) cs.print("%s ", attribute_names[bit]);
    }
  }
  const StringField fields[] = {
      {20, true, "\r\nDate: ", " date: ", message_recap.date},
      {36, false, "\r\nTo:   ", " to: ", message_recap.addressee},
      {36, false, "\r\nFrom: ", " from: ", message_recap.sender},
      {72, false, "\r\nSubj: ", " subj: ", message_recap.subject},
  };
  for (const StringField& field : fields) {
    if (read_string_field(file, field) == Outcome::leave) return Outcome::leave;
  }
  return show_message_text(file);
}

}  // namespace

void walk_messages(FILE* file) {
  while (walk_one(file) == Outcome::next) {
  }
}
