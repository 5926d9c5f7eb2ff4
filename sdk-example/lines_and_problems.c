/* Reads every packet in a file: subjects in UTF-8, the text's typed lines, the checks' problems. */
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include <vornex/vornex.h>

struct run {
  vornex_text_decoder *decoder;
  vornex_charset charset; /* of the message being read */
  unsigned long errors;
  unsigned long at;       /* where the packet being read begins */
  int announced;          /* "packet at" was said for it */
  int hunting;            /* passing over bytes that are no packet, since `hunt_from` */
  unsigned long hunt_from;
};

/* Says once how many bytes were passed over, when the hunt for the next packet has ended. */
static void end_hunt(struct run *run) {
  if (!run->hunting) return;
  printf("%lu: %lu bytes that are no packet passed over\n", run->hunt_from, run->at - run->hunt_from);
  run->hunting = 0;
}

static long read_file(void *context, unsigned char *into, size_t size) {
  FILE *file = context;
  size_t n = fread(into, 1, size, file);
  if (n == 0 && ferror(file)) return -EIO;
  return (long)n;
}

/* The checks see each event before its callback: a packet is announced by what comes first. */
static void announce(struct run *run) {
  if (run->announced) return;
  end_hunt(run);
  printf("packet at %lu\n", run->at);
  run->announced = 1;
}

static vornex_verdict on_header(void *context, const vornex_header_event *event) {
  static const char *const variants[] = {"FSC-0045", "FSC-0048", "FSC-0039", "Stoneage"};
  announce(context);
  printf("  %s, from %u:%u/%u.%u to %u:%u/%u.%u\n", variants[event->variant], event->orig.zone, event->orig.net, event->orig.node, event->orig.point,
         event->dest.zone, event->dest.net, event->dest.node, event->dest.point);
  return VORNEX_GO_ON;
}

static vornex_verdict on_message_header(void *context, const vornex_message_header_event *event) {
  struct run *run = context;
  /* The kludges at the start of the text name its charset; the look-ahead holds them already. */
  vornex_charset_decision decision = vornex_message_charset(event, VORNEX_CP437);
  run->charset = decision.charset;
  printf("  message %lu, in %s\n", (unsigned long)event->index, vornex_charset_name(decision.charset));
  return VORNEX_GO_ON;
}

/* The subject as characters: a control shows as U+FFFD, a byte that is no character as '?'. */
static vornex_verdict on_string(void *context, const vornex_string_event *event) {
  struct run *run = context;
  vornex_unit unit;
  char utf8[4];
  if (event->field != VORNEX_FIELD_SUBJECT) return VORNEX_GO_ON;
  vornex_text_decoder_restart(run->decoder, run->charset);
  vornex_text_decoder_feed(run->decoder, event->bytes.data, event->bytes.size);
  vornex_text_decoder_end(run->decoder);
  fputs("    subject: ", stdout);
  while (vornex_text_decoder_next(run->decoder, &unit)) {
    if (unit.kind == VORNEX_UNIT_INVALID) {
      putchar('?');
    } else {
      fwrite(utf8, 1, vornex_utf8(unit.kind == VORNEX_UNIT_CHARACTER ? unit.code_point : 0xFFFD, utf8), stdout);
    }
  }
  putchar('\n');
  return VORNEX_GO_ON;
}

static void on_line(void *context, const vornex_line_event *line) {
  static const char *const kinds[] = {"text", "kludge", "area", "seen-by", "path"};
  (void)context;
  if (line->kind == VORNEX_LINE_TEXT || line->part != 0) return;
  printf("    %s", kinds[line->kind]);
  if (line->name.size != 0) printf(" %.*s", (int)line->name.size, line->name.data);
  printf(": %.*s%s\n", (int)line->value.size, line->value.data, line->more ? "..." : "");
}

static void on_problem(void *context, const vornex_problem_event *problem) {
  struct run *run = context;
  /* What is no packet is said where the hunt for the next one begins, not at every byte. */
  if (strcmp(problem->code, "not-a-packet") == 0) {
    if (run->hunting) return;
  } else {
    announce(run);
  }
  if (problem->severity == VORNEX_SEVERITY_ERROR) ++run->errors;
  printf("  %lu: %s: %s [%s]", (unsigned long)problem->offset,
         problem->severity == VORNEX_SEVERITY_ERROR ? "error" : "warning", problem->text, problem->code);
  if (problem->cause[0] != '\0') printf(" (probable cause: %s)", problem->cause);
  putchar('\n');
}

static void on_end(void *context, const vornex_end_event *event) {
  if (event->how == VORNEX_END_NOT_A_PACKET) return;
  announce(context);
  printf("  end at %lu: %s, %lu message%s\n", (unsigned long)event->offset, vornex_ending_name(event->how),
         (unsigned long)event->messages, event->messages == 1 ? "" : "s");
}

int main(int argc, char **argv) {
  vornex_callbacks callbacks = {0};
  struct run run = {NULL, VORNEX_CP437, 0, 0, 0, 0, 0};
  vornex_reader *reader;
  FILE *file;

  if (argc != 2) {
    fprintf(stderr, "usage: lines_and_problems FILE\n");
    return 2;
  }
  file = fopen(argv[1], "rb");
  if (file == NULL) {
    perror(argv[1]);
    return 2;
  }
  reader = vornex_reader_from_callback(read_file, file, 0);
  run.decoder = vornex_text_decoder_new(VORNEX_CP437);
  if (reader == NULL || run.decoder == NULL) {
    fprintf(stderr, "lines_and_problems: %s\n", strerror(errno));
    return 2;
  }
  callbacks.on_header = on_header;
  callbacks.on_message_header = on_message_header;
  callbacks.on_string = on_string;
  callbacks.on_line = on_line;
  callbacks.on_problem = on_problem;
  callbacks.on_end = on_end;

  /* A file may hold packets one after another. What is no packet consumes nothing, so it is
     passed over a byte at a time until the next packet begins. */
  while (!vornex_reader_at_end(reader)) {
    run.at = (unsigned long)vornex_reader_offset(reader);
    run.announced = 0;
    if (vornex_decode_packet(reader, &callbacks, &run, 0) != VORNEX_END_NOT_A_PACKET) continue;
    if (!run.hunting) run.hunt_from = run.at;
    run.hunting = 1;
    vornex_reader_skip(reader, 1);
  }
  run.at = (unsigned long)vornex_reader_offset(reader);
  end_hunt(&run);
  if (vornex_reader_error(reader) != 0) {
    fprintf(stderr, "%s: %s\n", argv[1], strerror(vornex_reader_error(reader)));
    run.errors = 1;
  }
  vornex_text_decoder_free(run.decoder);
  vornex_reader_free(reader);
  fclose(file);
  return run.errors != 0 ? 1 : 0;
}
