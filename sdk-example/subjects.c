/* Prints the subject of each message in a packet file, through the decoder's C interface. */
#include <errno.h>
#include <stdio.h>

#include <vornex/vornex.h>

/* The library does no I/O: the caller reads the file and hands the bytes over. */
static long read_file(void *context, unsigned char *into, size_t size) {
  FILE *file = context;
  size_t n = fread(into, 1, size, file);
  if (n == 0 && ferror(file)) return -EIO;
  return (long)n;
}

static vornex_verdict print_subject(void *context, const vornex_string_event *event) {
  (void)context;
  if (event->field == VORNEX_FIELD_SUBJECT) printf("%.*s\n", (int)event->bytes.size, event->bytes.data);
  return VORNEX_GO_ON;
}

int main(int argc, char **argv) {
  vornex_callbacks callbacks = {0};
  vornex_reader *reader;
  vornex_ending how;
  FILE *file;

  if (argc != 2) {
    fprintf(stderr, "usage: subjects PACKET\n");
    return 2;
  }
  file = fopen(argv[1], "rb");
  if (file == NULL) {
    perror(argv[1]);
    return 2;
  }
  reader = vornex_reader_from_callback(read_file, file, 0);
  if (reader == NULL) {
    fclose(file);
    fprintf(stderr, "subjects: out of memory\n");
    return 2;
  }
  callbacks.on_string = print_subject;
  how = vornex_decode_packet(reader, &callbacks, NULL, 0);
  vornex_reader_free(reader);
  fclose(file);
  if (how != VORNEX_END_TERMINATOR) {
    fprintf(stderr, "%s: the packet ends early: %s\n", argv[1], vornex_ending_name(how));
    return 1;
  }
  return 0;
}
