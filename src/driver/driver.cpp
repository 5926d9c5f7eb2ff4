// The program driver: file specifications in turn, each match opened, checked and walked.
#include "driver/driver.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>

#include "console/attributes.h"
#include "console/console_state.h"
#include "console/keys.h"
#include "console/output_selection.h"
#include "console/video_writer.h"
#include "driver/legend.h"
#include "report/message_walker.h"
#include "packet/packet_header.h"
#include "report/header_display.h"
#include "report/work_buffer.h"
#include "platform/file_search.h"
#include "platform/regular_file.h"

uint16_t packets_found = 0;

namespace {

ConsoleState& cs = console_state;

constexpr const char* DEFAULT_PACKETS = "*.PKT";
constexpr const char* DEFAULT_OUTBOUND = "*.?U?";
constexpr const char* DEFAULT_NAMED = "P.*.*.*.*.*";

struct Driver {
  int argc;
  char** argv;
  std::string filespec = DEFAULT_PACKETS;
  int next_arg = 1;
};

bool console_pauses() { return cs.nonstop == 0 && cs.redirected == 0; }

void process_packet_file(const std::string& dir_part, const std::string& found_name) {
  hide_cursor();
  if (console_pauses() && (packets_found != 0 || msgs_in_packet != 0)) {
    pause_for_key();
    clear_screen();
  }
  ++packets_found;
  msgs_in_packet = 0;
  // A directory part that ends in ":" names the directory that was listed; it needs the "/".
  const char* separator = !dir_part.empty() && dir_part.back() != '/' ? "/" : "";
  std::snprintf(work_buffer, sizeof work_buffer, "%s%s%s", dir_part.c_str(), separator,
                found_name.c_str());
  FILE* file = platform::open_regular_file(work_buffer);
  cs.cur_attr = ATTR_PKTINFO;
  const char* name = found_name.c_str();
  if (file == nullptr) {
    cs.print("\r\n");
    cs.cur_attr = ATTR_SERIOUS;
    cs.print("Couldn't open packet \"%s\"\r\n", name);
    cs.cur_attr = ATTR_TEXT;
    return;
  }
  open_packet_stream = file;
  // Room for a whole text chunk and more, so the walker's seek back after a chunk stays inside
  // the buffer instead of reading the same bytes again.
  static char read_buffer[1 << 16];
  std::setvbuf(file, read_buffer, _IOFBF, sizeof read_buffer);
  vornex::PacketHeader header;
  size_t n = std::fread(header.bytes, 1, sizeof header.bytes, file);
  if (n < sizeof header.bytes) {
    cs.print("\r\n");
    cs.cur_attr = ATTR_SERIOUS;
    cs.print("Packet %s short:  %u byte%s", name, static_cast<unsigned>(n), n == 1 ? "" : "s");
  } else if (header.packetType() != 2) {
    cs.print("\r\n");
    cs.cur_attr = ATTR_SERIOUS;
    cs.print("\"%s\" not version 2.x; may not be a packet", name);
    --packets_found;
  } else {
    show_packet_header(header, vornex::read_packet_info(header), name);
    walk_messages(file);
  }
  open_packet_stream = nullptr;
  std::fclose(file);
}

void scan_filespec(std::string& filespec) {
  for (char& c : filespec) {
    if (c == '\\') c = '/';
  }
  std::string dir_part = platform::directory_part(filespec);

  std::string found_name;
  std::unique_ptr<platform::FileSearch> search = platform::find_first(filespec.c_str(), found_name);
  if (!search) return;
  do {
    process_packet_file(dir_part, found_name);
  } while (platform::find_next(*search, found_name));
  platform::find_close(search);
  if (console_pauses() && packets_found != 0 && msgs_in_packet != 0) pause_for_key();
}

bool next_filespec(Driver& d) {
  if (strcasecmp(d.filespec.c_str(), DEFAULT_PACKETS) == 0) {
    d.filespec = DEFAULT_OUTBOUND;
  } else if (strcasecmp(d.filespec.c_str(), DEFAULT_OUTBOUND) == 0) {
    d.filespec = DEFAULT_NAMED;
  } else if (d.next_arg < d.argc) {
    d.filespec = d.argv[d.next_arg++];
    cs.cur_attr = ATTR_SUMMARY;
    cs.print("\r\n Using command line filespec %s", d.filespec.c_str());
  } else {
    return false;
  }
  return true;
}

void announce_first_filespec(Driver& d) {
  if (d.next_arg < d.argc) {
    d.filespec = d.argv[d.next_arg++];
    if (cs.redirected == 0) {
      cs.print("\r\n Using command line filespec %s\r\n", d.filespec.c_str());
    } else {
      std::fprintf(stderr, "\n Using command line filespec %s\n", d.filespec.c_str());
    }
    return;
  }
  if (cs.redirected == 0) {
    cs.print("\r\n Using filespecs *.PKT and *.?U?");
    cs.print(" and P.*.*.*.*.*");
    cs.cur_attr = ATTR_LEGEND;
    cs.print("\r\n\r\n(You can also pass a filespec on the command line.)\r\n");
  } else {
    std::fputs("\n Using filespecs *.PKT and *.?U?", stderr);
    std::fputs(" and P.*.*.*.*.*", stderr);
    std::fputs("\r\n(You can also pass a filespec on the command line.)\n", stderr);
  }
}

void print_summary() {
  cs.print("\r\n");
  cs.cur_attr = ATTR_SUMMARY;
  if (packets_found == 0) {
    cs.print("No packets were found.");
  } else {
    cs.print("Found %u packet%s w/ %lu msg%s", packets_found, packets_found == 1 ? "" : "s",
             static_cast<unsigned long>(msgs_total), msgs_total == 1 ? "" : "s");
  }
}

}  // namespace

int run(int argc, char** argv) {
  select_output();
  return run_report(argc, argv);
}

int run_report(int argc, char** argv) {
  Driver d{argc, argv};
  if (cs.redirected == 0) show_legend();
  if (argc > 1 && (strcasecmp(argv[1], "-N") == 0 || strcasecmp(argv[1], "/N") == 0)) {
    ++cs.nonstop;
    d.next_arg = 2;
  }
  announce_first_filespec(d);
  if (cs.redirected == 0) capture_legend();
  do {
    scan_filespec(d.filespec);
  } while (next_filespec(d));
  print_summary();
  delete[] cs.saved_legend;
  cs.saved_legend = nullptr;
  return 0;
}
