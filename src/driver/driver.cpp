// The program driver: file specifications in turn, each match opened, checked and walked.
#include "driver/driver.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>
#include <strings.h>
#include <optional>
#include <utility>

#include "archive/bundle_names.h"
#include "archive/bundle_problem_text.h"
#include "archive/member_path.h"
#include "console/attributes.h"
#include "console/console_state.h"
#include "console/keys.h"
#include "console/output_selection.h"
#include "console/readable_output.h"
#include "console/video_writer.h"
#include "driver/bundle_input.h"
#include "driver/legend.h"
#include "packet/packet_decoder.h"
#include "platform/fd_source.h"
#include "platform/file_search.h"
#include "platform/input_file.h"
#include "platform/regular_file.h"
#include "platform/stderr_text.h"
#include "product/product_lookup.h"
#include "report/classic_report.h"

namespace {

ConsoleState& cs = console_state;

constexpr const char* DEFAULT_PACKETS = "*.PKT";
constexpr const char* DEFAULT_OUTBOUND = "*.?U?";
constexpr const char* DEFAULT_NAMED = "P.*.*.*.*.*";
constexpr const char* BUNDLE_NAMES_TOO = " and *.MO? to *.SU?";

struct Driver {
  Driver(const std::vector<std::string>& operands, bool read_bundles) : patterns(operands), bundles(read_bundles) {}

  const std::vector<std::string>& patterns;
  std::string filespec = DEFAULT_PACKETS;
  size_t next_arg = 0;
  uint64_t packets_found = 0;
  ProductList products;
  ClassicReport report{products};
  bool ended = false;  // the exit key was taken
  // --bundles: members shown as packets, the weekday names searched after the defaults (how
  // many of them so far), and each file read once however many patterns find it.
  bool bundles;
  size_t bundle_patterns = 0;
  std::set<std::pair<dev_t, ino_t>> seen;
};

bool console_pauses() { return cs.nonstop == 0 && cs.redirected == 0; }

void begin_packet_file(Driver& d, const char* name) {
  hide_cursor();
  if (console_pauses() && (d.packets_found != 0 || d.report.messages_in_packet() != 0)) {
    pause_for_key();
    clear_screen();
  }
  ++d.packets_found;
  d.report.begin_packet(name);
}

void walk_packet(Driver& d, vornex::ByteReader& reader) {
  vornex::Ending how = vornex::decode_packet(reader, d.report);
  if (how == vornex::Ending::not_a_packet) --d.packets_found;
  if (how == vornex::Ending::ended_run) d.ended = true;
}

// Each member that can be read is shown as a packet file named BUNDLE:MEMBER; what cannot be,
// and why the archive stopped, is a line in the colour of damage.
void show_bundle(Driver& d, const std::string& name, int fd, vornex::ByteReader& head, vornex::ArchiveFormat format) {
  const vornex::BundleLimits limits;
  const std::string format_name(vornex::archive_format_info(format).name);
  BundleInput bundle(fd, head, limits);
  vornex::BundleReader& members = bundle.reader();
  while (!d.ended && members.next()) {
    const vornex::BundleMember& member = members.member();
    const std::string path = vornex::format_member_path(name, member.name);
    if (member.problem == vornex::MemberProblem::none) {
      begin_packet_file(d, path.c_str());
      d.report.packet_opened(true);
      vornex::ByteReader reader(members.data());
      walk_packet(d, reader);
    }
    const std::string text = vornex::member_problem_text(member, limits);
    if (!text.empty() && !d.ended) d.report.bundle_line("Archive member \"" + path + "\": " + text);
  }
  if (d.ended) return;
  const vornex::BundleProblem& problem = members.problem();
  switch (problem.kind) {
    case vornex::BundleProblemKind::none: return;
    case vornex::BundleProblemKind::read_error:
      return d.report.bundle_line("Couldn't read archive \"" + name + "\": " + std::strerror(problem.error));
    case vornex::BundleProblemKind::damaged:
      return d.report.bundle_line("Damaged " + format_name + " archive \"" + name + "\": " + problem.detail);
    case vornex::BundleProblemKind::unsupported:
    case vornex::BundleProblemKind::needs_seek:
    case vornex::BundleProblemKind::header_method:
    case vornex::BundleProblemKind::not_an_archive:
      return d.report.bundle_line("\"" + name + "\" is an " + format_name + " archive; not read: " +
                                  vornex::bundle_problem_text(problem, format, limits));
    default:
      return d.report.bundle_line(format_name + " archive \"" + name + "\" read no further: " +
                                  vornex::bundle_problem_text(problem, format, limits));
  }
}

// With --bundles, before a file is shown as a packet: true when it was taken care of here, as a
// bundle or as a file already read; false to show it as a packet.
bool handled_as_bundle(Driver& d, const platform::FileSearch& search, const std::string& found_name) {
  platform::RegularFile file(platform::directory_fd(search), found_name.c_str());
  if (!file.is_open()) return false;
  dev_t device = 0;
  ino_t inode = 0;
  if (platform::file_identity(file.fd(), device, inode) && !d.seen.emplace(device, inode).second) return true;
  platform::FdSource source(file.fd());
  vornex::ByteReader head(source);
  size_t length = head.peek(vornex::ARCHIVE_SIGNATURE_BYTES);
  std::optional<vornex::ArchiveFormat> format = vornex::detect_archive({head.data(), length});
  if (!format) return false;
  show_bundle(d, found_name, file.fd(), head, *format);
  return true;
}

void process_packet_file(Driver& d, const platform::FileSearch& search, const std::string& found_name) {
  if (d.bundles && handled_as_bundle(d, search, found_name)) return;
  begin_packet_file(d, found_name.c_str());
  platform::RegularFile file(platform::directory_fd(search), found_name.c_str());
  d.report.packet_opened(file.is_open());
  if (!file.is_open()) return;
  platform::FdSource source(file.fd(), file.size());
  vornex::ByteReader reader(source, platform::reader_capacity(file.size()));
  walk_packet(d, reader);
}

// Directories whose listing failed, each said once in a run; on the console the lines wait
// until the terminal is given back, so that they do not land in the middle of a page.
std::set<std::string> unlistable_directories;
std::vector<std::string> deferred_listing_failures;

void print_deferred_listing_failures() {
  for (const std::string& line : deferred_listing_failures) std::fputs(line.c_str(), stderr);
  deferred_listing_failures.clear();
}

void report_listing_failure(const std::string& dir_part, int error) {
  std::string dir = dir_part.empty() ? "." : dir_part;
  if (!unlistable_directories.insert(dir).second) return;
  std::string line = "vornex: cannot list " + platform::for_stderr(dir) + ": " + std::strerror(error) + "\n";
  if (cs.redirected != 0) {
    std::fputs(line.c_str(), stderr);
  } else {
    deferred_listing_failures.push_back(line);
  }
}

void scan_filespec(Driver& d) {
  std::string& filespec = d.filespec;
  for (char& c : filespec) {
    if (c == '\\') c = '/';
  }
  std::string found_name;
  int listing_error = 0;
  std::unique_ptr<platform::FileSearch> search =
      platform::find_first(filespec.c_str(), found_name, listing_error);
  if (listing_error != 0) report_listing_failure(platform::directory_part(filespec), listing_error);
  if (!search) return;
  do {
    process_packet_file(d, *search, found_name);
    if (d.ended) return;
  } while (platform::find_next(*search, found_name));
  platform::find_close(search);
  if (console_pauses() && d.packets_found != 0 && d.report.messages_in_packet() != 0) pause_for_key();
}

bool next_filespec(Driver& d) {
  if (strcasecmp(d.filespec.c_str(), DEFAULT_PACKETS) == 0) {
    d.filespec = DEFAULT_OUTBOUND;
  } else if (strcasecmp(d.filespec.c_str(), DEFAULT_OUTBOUND) == 0) {
    d.filespec = DEFAULT_NAMED;
  } else if (d.bundles && d.bundle_patterns < vornex::BUNDLE_NAME_PATTERNS.size() &&
             (d.bundle_patterns > 0 || strcasecmp(d.filespec.c_str(), DEFAULT_NAMED) == 0)) {
    d.filespec = vornex::BUNDLE_NAME_PATTERNS[d.bundle_patterns++];
  } else if (d.next_arg < d.patterns.size()) {
    d.filespec = d.patterns[d.next_arg++];
    cs.cur_attr = ATTR_SUMMARY;
    cs.print("\r\n Using command line filespec %s", d.filespec.c_str());
  } else {
    return false;
  }
  return true;
}

void announce_first_filespec(Driver& d) {
  if (d.next_arg < d.patterns.size()) {
    d.filespec = d.patterns[d.next_arg++];
    if (cs.redirected == 0) {
      cs.print("\r\n Using command line filespec %s\r\n", d.filespec.c_str());
    } else if (cs.charsets != nullptr) {
      std::fputs(readable_text("\n Using command line filespec " + d.filespec + "\n").c_str(), stderr);
    } else {
      std::fprintf(stderr, "\n Using command line filespec %s\n", platform::for_stderr(d.filespec).c_str());
    }
    return;
  }
  if (cs.redirected == 0) {
    cs.print("\r\n Using filespecs *.PKT and *.?U?");
    cs.print(" and P.*.*.*.*.*");
    if (d.bundles) cs.print(BUNDLE_NAMES_TOO);
    cs.cur_attr = ATTR_LEGEND;
    cs.print("\r\n\r\n(You can also pass a filespec on the command line.)\r\n");
  } else {
    std::fputs("\n Using filespecs *.PKT and *.?U?", stderr);
    std::fputs(" and P.*.*.*.*.*", stderr);
    if (d.bundles) std::fputs(BUNDLE_NAMES_TOO, stderr);
    std::fputs(cs.charsets != nullptr ? "\n" : "\r\n", stderr);
    std::fputs("(You can also pass a filespec on the command line.)\n", stderr);
  }
}

void print_summary(const Driver& d) {
  cs.print("\r\n");
  cs.cur_attr = ATTR_SUMMARY;
  uint64_t total = d.report.messages_total();
  if (d.packets_found == 0) {
    cs.print("No packets were found.");
  } else {
    cs.print("Found %lu packet%s w/ %lu msg%s", static_cast<unsigned long>(d.packets_found),
             d.packets_found == 1 ? "" : "s", static_cast<unsigned long>(total), total == 1 ? "" : "s");
  }
}

}  // namespace

int run(const CommandLine& line) {
  // Registered before the console's own exit handler, so it runs after the terminal is back.
  std::atexit(print_deferred_listing_failures);
  if (line.charset) {
    static const vornex::CharsetTables tables;
    cs.charsets = &tables;
    cs.charset_fallback = *line.charset;
  }
  select_output();
  return run_report(line);
}

int run_report(const CommandLine& line) {
  Driver d(line.operands, line.bundles);
  unlistable_directories.clear();
  cs.exit_taken = 0;
  if (cs.redirected == 0) show_legend();
  if (line.nonstop) ++cs.nonstop;
  announce_first_filespec(d);
  if (cs.redirected == 0) capture_legend();
  do {
    scan_filespec(d);
  } while (!d.ended && next_filespec(d));
  if (!d.ended) print_summary(d);
  delete[] cs.saved_legend;
  cs.saved_legend = nullptr;
  return d.ended ? EXIT_KEY_STATUS : 0;
}
