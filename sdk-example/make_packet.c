/* Writes a one-message netmail packet to standard output through the writer's C interface. */
#include <stdio.h>

#include <vornex/vornex_writer.h>

/* The library does no I/O: the caller's callback takes each run of bytes. */
static int write_out(void *context, const unsigned char *data, size_t size) {
  return fwrite(data, 1, size, (FILE *)context) == size ? 0 : -1;
}

int main(int argc, char **argv) {
  vornex_packet_fields header = {0};
  vornex_message_fields message = {0};
  vornex_writer *writer;
  int failed;

  if (argc != 2) {
    fprintf(stderr, "usage: make_packet SUBJECT > PACKET\n");
    return 2;
  }
  writer = vornex_writer_new(write_out, stdout);
  if (writer == NULL) {
    fprintf(stderr, "make_packet: out of memory\n");
    return 2;
  }
  header.variant = VORNEX_FSC0039;
  header.orig.zone = header.dest.zone = 2;
  header.orig.net = header.dest.net = 5020;
  header.orig.node = 1;
  header.dest.node = 2;
  header.has_created = 1;
  header.year = 2026;
  header.month = 11; /* December: months count from 0 */
  header.day = 20;
  message.orig_net = message.dest_net = 5020;
  message.orig_node = 1;
  message.dest_node = 2;
  message.date = "20 Dec 26  15:42:07";
  message.to = "Sysop";
  message.from = "Ada Quill";
  message.subject = argv[1];
  failed = vornex_write_header(writer, &header) || vornex_write_message(writer, &message) ||
           vornex_write_text(writer, "Hello.\r", 7) || vornex_write_end_message(writer) || vornex_write_end(writer);
  if (failed) fprintf(stderr, "make_packet: %s\n", vornex_writer_error(writer));
  vornex_writer_free(writer);
  if (fflush(stdout) != 0) failed = 1;
  return failed ? 1 : 0;
}
