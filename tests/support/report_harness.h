// Test harness for the plain report: in-process capture, temporary directories, runs of the binary.
#pragma once

#include <functional>
#include <string>

#include "child_process.h"
#include <vector>

namespace vornex {

class ClassicReport;

// Puts the console state into its redirected form with a fresh report (counters and recap).
void reset_plain_report();
// The report that render_packet() and walk_packet() go through.
ClassicReport& harness_report();

// Runs `body` with the plain report going to memory and returns every byte it wrote.
std::string capture_report(const std::function<void()>& body);

// The header display and the message walk of one packet, as the driver would run them.
std::string render_packet(const std::string& bytes, const char* name = "T.PKT");
// The same without the header lines: only the message walk.
std::string walk_packet(const std::string& bytes);

// What the redirected report makes of a text, a byte at a time: CR becomes CR LF, LF is dropped.
// The reference the faster conversions are held against.
inline std::string line_ends_byte_by_byte(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\r') {
      out += "\r\n";
    } else if (c != '\n') {
      out += c;
    }
  }
  return out;
}

// A directory that lives as long as the object.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  // Writes `bytes` to `name` (relative to the directory), creating parent directories.
  void write(const std::string& name, const std::string& bytes) const;
  void mkdir(const std::string& name) const;

 private:
  std::string path_;
};

// Sets or unsets one environment variable for the scope of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value);  // value null: unset
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  bool had_;
  std::string old_;
};

// Changes the working directory for the scope of the object.
class ScopedCwd {
 public:
  explicit ScopedCwd(const std::string& dir);
  ~ScopedCwd();
  ScopedCwd(const ScopedCwd&) = delete;
  ScopedCwd& operator=(const ScopedCwd&) = delete;

 private:
  std::string old_;
};

struct RunResult {
  std::string out;
  std::string err;
  int status = -1;  // exit status, or -1 when the program did not exit normally
};

// Runs the built program in `dir` with `args`, stdin from /dev/null, stdout and stderr
// captured in files. `env` replaces the whole environment ("NAME=value" entries).
RunResult run_vornex(const std::string& dir, const std::vector<std::string>& args,
                     const std::vector<std::string>& env = {"PATH=/nonexistent-vornex-dir"},
                     const std::string& stdout_path = "");

// Runs the program with stdout and stderr into one file, as "> file 2>&1" would; returns it.
std::string run_vornex_merged(const std::string& dir, const std::vector<std::string>& args);
// Runs the program with stdout a pipe whose reading end is already closed; returns the signal
// that ended it, or 0 when it exited.
int run_vornex_into_closed_pipe(const std::string& dir, const std::vector<std::string>& args);

// The corpus directory next to the project, or "" when this clone has none.
std::string corpus_dir();
// The names of the regular files in `dir`, sorted.
std::vector<std::string> file_names(const std::string& dir);

// A description made into one test-name word: words capitalised and joined, symbols spelled
// out ("sub/*.PKT" gives "SubSlashStarDotPKT"), so a case is named by what it tests and stays
// the same from build to build.
std::string test_name_of(const std::string& description);

// Names parameterised cases by the `what` their parameter carries.
struct CaseName {
  template <class Info>
  std::string operator()(const Info& info) const {
    return test_name_of(info.param.what);
  }
};

}  // namespace vornex
