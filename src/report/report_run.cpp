// The report's lines above the packets: legend, the patterns' lines, pauses, bundles, summary.
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "console/attributes.h"
#include "console/console_state.h"
#include "console/keys.h"
#include "console/readable_output.h"
#include "console/redirected_output.h"
#include "console/video_writer.h"
#include "report/legend.h"
#include "platform/stderr_text.h"
#include "report/classic_report.h"
#include "report/plain_in_place.h"
#include "report/text_in_place.h"

namespace vornex {

namespace {

// Writes the report lines that stand around the packets, as handlers for the events of a run: its
// start, each search, each input or problem with one, and its end. Most handlers branch on
// cs.redirected, and some on cs.charsets too, which tell the console, the plain redirected report
// and the readable one apart. begin_packet_file counts files in packets_found_ and clears
// in_packet_; the pauses and the summary read those counts later. Lines take the colour last put
// in cs.cur_attr, so a handler sets it before it prints.
ConsoleState& cs = console_state;

constexpr const char* BUNDLE_NAMES_TOO = " and *.MO? to *.SU?";

bool console_pauses() { return cs.nonstop == 0 && cs.redirected == 0; }

// Directories whose listing failed, each said once in a run; on the console the lines wait
// until the terminal is given back, so that they do not land in the middle of a page.
std::set<std::string> unlistable_directories;
std::vector<std::string> deferred_listing_failures;

// A repeated directory fails the emplace and returns at once, so a second failure there is dropped
// even if its error differs.
void report_listing_failure(std::string_view dir, int error) {
  if (!unlistable_directories.emplace(dir).second) return;
  std::string line = "vornex: cannot list " + platform::for_stderr(dir) + ": " + std::strerror(error) + "\n";
  if (cs.redirected != 0) {
    std::fputs(line.c_str(), stderr);
  } else {
    deferred_listing_failures.push_back(line);
  }
}

// The parentheses in q(1, '"') make a string of one quote mark, to which the name and the closing
// mark are added. Quote marks inside the name stay as they are.
std::string quoted(std::string_view name) {
  std::string q(1, '"');
  return (q += name) += '"';
}

}  // namespace

// Runs from ReportSession::finish() and again at exit, where it is registered; the clear() is what
// keeps the second call from writing the lines twice.
void print_deferred_listing_failures() {
  for (const std::string& line : deferred_listing_failures) std::fputs(line.c_str(), stderr);
  deferred_listing_failures.clear();
}

// Forgets the directories of an earlier run, so that each can be reported once more. The nonstop
// option adds to cs.nonstop instead of setting it, so a count already there is kept.
void ClassicReport::on_run_begin() {
  unlistable_directories.clear();
  cs.exit_taken = 0;
  if (cs.redirected == 0) show_legend();
  if (options_.nonstop) ++cs.nonstop;
}

// When the report is redirected these lines go to standard error, which keeps them out of the
// report itself. A named pattern is shown in its place of the default filespecs, not beside them.
void ClassicReport::announce_first(const vornex::SearchEvent& e) {
  if (e.named) {
    const std::string pattern(e.pattern);
    if (cs.redirected == 0) {
      cs.print("\r\n Using command line filespec %s\r\n", pattern.c_str());
    } else if (cs.charsets != nullptr) {
      std::fputs(readable_text("\n Using command line filespec " + readable_name(pattern) + "\n").c_str(), stderr);
    } else {
      std::fprintf(stderr, "\n Using command line filespec %s\n", platform::for_stderr(pattern).c_str());
    }
    return;
  }
  if (cs.redirected == 0) {
    cs.print("\r\n Using filespecs *.PKT and *.?U?");
    cs.print(" and P.*.*.*.*.*");
    if (options_.bundles) cs.print(BUNDLE_NAMES_TOO);
    cs.cur_attr = ATTR_LEGEND;
    cs.print("\r\n\r\n(You can also pass a filespec on the command line.)\r\n");
  } else {
    std::fputs("\n Using filespecs *.PKT and *.?U?", stderr);
    std::fputs(" and P.*.*.*.*.*", stderr);
    if (options_.bundles) std::fputs(BUNDLE_NAMES_TOO, stderr);
    std::fputs(cs.charsets != nullptr ? "\n" : "\r\n", stderr);
    std::fputs("(You can also pass a filespec on the command line.)\n", stderr);
  }
}

// The first search is announced whether named or not, which is how the default filespecs get their
// line. Later searches print only when named. The legend is captured after the announcement, so
// that line is already on the screen by then.
void ClassicReport::on_search_begin(const vornex::SearchEvent& e) {
  if (e.first) {
    announce_first(e);
    if (cs.redirected == 0) capture_legend();
    return;
  }
  if (!e.named) return;
  cs.cur_attr = ATTR_SUMMARY;
  // A pattern is an argument, which holds no NUL: its bytes are what "%s" gives.
  if (plain_and_buffered() && e.pattern.size() <= NAME_IN_PLACE) {
    // sizeof counts the literal's closing NUL, which put_literal leaves out, so one byte more is
    // reserved than written. For "*.PKT" that is 32 + 5 = 37 reserved and 31 + 5 = 36 committed.
    constexpr char USING[] = "\r\n Using command line filespec ";
    char* out = report_reserve(sizeof USING + e.pattern.size());
    char* o = put_literal(out, USING);
    o = put_text(o, e.pattern.data(), e.pattern.size());
    report_commit(static_cast<size_t>(o - out));
    return;
  }
  // The pattern is a view with no promised NUL at its end, so "%s" needs the copy.
  cs.print("\r\n Using command line filespec %s", std::string(e.pattern).c_str());
}

// Pauses only if this search matched something and in_packet_ is not zero. begin_packet_file
// zeroes it for each file, so a last file that leaves it at zero brings no pause.
void ClassicReport::on_search_end(const vornex::SearchEvent& e) {
  if (e.matches != 0 && console_pauses() && packets_found_ != 0 && in_packet_ != 0) pause_for_key();
}

void ClassicReport::begin_packet_file(std::string_view name) {
  hide_cursor();
  // Tested before the count goes up and in_packet_ is cleared: at the first file both are still
  // zero and nothing pauses, while from the second on packets_found_ is at least 1. Counting first
  // would put a pause before the first file as well.
  if (console_pauses() && (packets_found_ != 0 || in_packet_ != 0)) {
    pause_for_key();
    clear_screen();
  }
  ++packets_found_;
  // The readable report escapes every control in a name but LF, which it keeps as a line end.
  if (cs.charsets != nullptr && cs.redirected != 0) {
    file_name_ = readable_name(name);
  } else {
    file_name_.assign(name);  // into the room the names before left, not a new string a file
  }
  in_packet_ = 0;
}

void ClassicReport::on_input_begin(const vornex::InputBeginEvent& e) {
  begin_packet_file(e.name);
  cs.cur_attr = ATTR_PKTINFO;
}

// The line passes through "%s" because names and details may hold percent signs, which would be
// read as formats if it were the format string.
void ClassicReport::bundle_line(const std::string& line) {
  cs.print("\r\n");
  cs.cur_attr = ATTR_SERIOUS;
  cs.print("%s", line.c_str());
  cs.cur_attr = ATTR_TEXT;
}

void ClassicReport::on_input_problem(const vornex::InputProblemEvent& e) {
  using Kind = vornex::InputProblemKind;
  // Copied into strings because the lines below are joined with +, which needs a std::string here
  // and not a view.
  const std::string format(e.format);
  const std::string detail(e.detail);
  switch (e.kind) {
    case Kind::cannot_open:
      // A file that cannot be opened still counts in packets_found_ and may pause the console
      // first. The call must come before the message, which prints the file_name_ it sets.
      begin_packet_file(e.name);
      cs.cur_attr = ATTR_PKTINFO;
      cs.print("\r\n");
      cs.cur_attr = ATTR_SERIOUS;
      cs.print("Couldn't open packet \"%s\"\r\n", file_name_.c_str());
      cs.cur_attr = ATTR_TEXT;
      return;
    case Kind::cannot_read:
      // A packet cut by a failing read says so in its ending; an archive's source needs a line.
      if (in_archive_) bundle_line("Couldn't read archive " + quoted(e.name) + ": " + std::strerror(e.error));
      return;
    case Kind::cannot_list: return report_listing_failure(e.path, e.error);
    case Kind::no_match:
    case Kind::no_such_member: return;
    case Kind::member_too_large:
    case Kind::member_damaged:
    case Kind::member_skipped:
    case Kind::member_unsupported:
    case Kind::member_unread: return bundle_line("Archive member " + quoted(e.name) + ": " + detail);
    case Kind::archive_damaged: return bundle_line("Damaged " + format + " archive " + quoted(e.name) + ": " + detail);
    case Kind::archive_unsupported:
    case Kind::archive_unreadable:
      return bundle_line(quoted(e.name) + " is an " + format + " archive; not read: " + detail);
    case Kind::archive_limit: return bundle_line(format + " archive " + quoted(e.name) + " read no further: " + detail);
  }
}

// Each noun takes its plural from its own count: 3 and 1 give "Found 3 packets w/ 1 msg". The
// casts make the arguments match "%lu" whatever the width of the counters.
void ClassicReport::summary() {
  cs.print("\r\n");
  cs.cur_attr = ATTR_SUMMARY;
  if (packets_found_ == 0) {
    cs.print("No packets were found.");
  } else {
    cs.print("Found %lu packet%s w/ %lu msg%s", static_cast<unsigned long>(packets_found_),
             packets_found_ == 1 ? "" : "s", static_cast<unsigned long>(total_), total_ == 1 ? "" : "s");
  }
}

// No summary is printed once ended_ is set, but the saved legend is released either way. Nulling
// the pointer makes a second call harmless, since delete[] on null does nothing.
void ClassicReport::on_run_end() {
  if (!ended_) summary();
  delete[] cs.saved_legend;
  cs.saved_legend = nullptr;
}

bool ClassicReport::stopped() const { return report_write_error() != 0; }

}  // namespace vornex
