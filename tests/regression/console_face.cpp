// The classic report on an in-memory console with scripted keys, run in a child process.
#include "console_face.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "console/console_state.h"
#include "console/video_writer.h"
#include "report/build_date.h"
#include "driver/driver.h"
#include "platform/console_device.h"

namespace vornex {

namespace {

// A run that waits more often than this is stuck; the record says so.
constexpr size_t MOST_WAITS = 20000;

// Stands in for the screen and keyboard of one run: it answers key waits from the script and
// builds a text record of what each wait showed. The record stays in memory until the run ends,
// then goes to the parent through out_fd. The statics allow for one console per process, which
// holds because each run has its own child.
class ScriptedConsole : public platform::ConsoleDevice {
 public:
  ScriptedConsole(const FaceScript& script) : ConsoleDevice(script.rows, script.cols), script_(script) {}

  void beep() override { ++beeps_; }
  int read_key() override {
    waits_ += "wait " + std::to_string(++wait_count_) + "\n" + cells_text();
    // Wait 20001 ends the run with status 99. The record is then just "stuck", since _Exit skips
    // the exit handler that would send the collected waits.
    if (wait_count_ > MOST_WAITS) {
      emit("stuck\n");
      std::_Exit(99);
    }
    // The fallback answers without moving used_, so used_ counts typed keys only and key_waiting()
    // stays false once they run out.
    return used_ < script_.keys.size() ? script_.keys[used_++] : script_.fallback;
  }
  bool key_waiting() override { return used_ < script_.keys.size(); }

  // A row is its characters, " |", then two hex digits per cell: 80 columns give 80 + 2 + 160
  // characters and a newline.
  std::string cells_text() const {
    std::string s;
    for (int r = 0; r < rows(); ++r) {
      std::string attrs;
      for (int c = 0; c < cols(); ++c) {
        unsigned char ch = char_at(r, c);
        s.push_back(ch >= 0x20 && ch < 0x7F ? static_cast<char>(ch) : '.');
        char a[4];
        std::snprintf(a, sizeof a, "%02x", attr_at(r, c));
        attrs += a;
      }
      s += " |" + attrs + "\n";
    }
    return mask_build_date(s);
  }

  // The banner's build date changes with every build; it is not what the record guards.
  static std::string mask_build_date(std::string s) {
    std::string date = build_date_text();
    // The mask is as long as the date, so every later column and attribute keeps its place in the
    // text.
    for (size_t at = s.find(date); at != std::string::npos; at = s.find(date, at)) {
      s.replace(at, date.size(), std::string(date.size(), '#'));
    }
    return s;
  }

  std::string finish() const {
    const ConsoleState& cs = console_state;
    return waits_ + "end after " + std::to_string(wait_count_) + " waits, " + std::to_string(used_) +
           " typed keys used, " + std::to_string(beeps_) + " clicks, cursor " + std::to_string(cs.cur_row) +
           "," + std::to_string(cs.cur_col) + ", nonstop " + std::to_string(cs.nonstop) + "\n" + cells_text();
  }

  // A pipe may take only part of a long record, so the loop goes on from the bytes already
  // written. A failed write ends it quietly and leaves a short record.
  static void emit(const std::string& text) {
    for (size_t done = 0; done < text.size();) {
      ssize_t n = ::write(out_fd, text.data() + done, text.size() - done);
      if (n <= 0) return;
      done += static_cast<size_t>(n);
    }
  }

  static int out_fd;
  static ScriptedConsole* active;

 private:
  // Held by reference: the script must outlive the console.
  const FaceScript& script_;
  std::string waits_;
  size_t wait_count_ = 0;
  size_t used_ = 0;
  int beeps_ = 0;
};

int ScriptedConsole::out_fd = -1;
ScriptedConsole* ScriptedConsole::active = nullptr;

// An exit from inside the run still hands its record over.
void record_at_exit() {
  // Clearing `active` afterwards makes a second call do nothing, so the record is sent once.
  if (ScriptedConsole::active != nullptr) ScriptedConsole::emit(ScriptedConsole::active->finish());
  ScriptedConsole::active = nullptr;
}

[[noreturn]] void child(const FaceScript& script, const FaceInput& input, const std::string& product_dir) {
  if (::chdir(input.dir.c_str()) != 0) std::_Exit(98);
  ::setenv("PATH", product_dir.c_str(), 1);
  // Never deleted, so the console is still there when the exit handler reads it during an exit()
  // from inside the report.
  static ScriptedConsole* screen = new ScriptedConsole(script);
  ScriptedConsole::active = screen;
  std::atexit(record_at_exit);
  platform::set_active_console(screen);
  // The fork copied the parent's state, so start from a fresh one. The two output hooks are set
  // after this because the reset would overwrite them.
  console_state = ConsoleState{};
  console_state.print = vio_printf;
  console_state.putch = vio_putch;
  get_screen_mode();
  std::vector<std::string> args = {"vornex"};
  if (script.nonstop) args.push_back("-N");
  if (!input.file.empty()) args.push_back(input.file);
  std::vector<char*> argv;
  // argv points into the strings of `args`, so `args` must not grow or change from here on.
  for (std::string& a : args) argv.push_back(a.data());
  int status = run_report(std::get<CommandLine>(parse_command_line(static_cast<int>(argv.size()), argv.data())));
  // _Exit runs no exit handlers, so the record must be sent first. Leaving this way also keeps the
  // child from running handlers and flushing buffers inherited from the test program.
  record_at_exit();
  std::_Exit(status);
}

}  // namespace

const std::vector<FaceScript>& face_scripts() {
  // Each row is name, nonstop, rows, cols, typed keys, fallback. In paged_X_fourth three spaces
  // answer reads 1 to 3 and the fourth gets 'X'; in paged_X_first one space comes before the 'X'.
  // The names prefix the recorded case names, so renaming one orphans its recorded cases.
  static const std::vector<FaceScript> scripts = {
      {"paged", false, 25, 80, {' '}, ' '},
      {"paged_S", false, 10, 40, {' '}, 'S'},
      {"paged_A", false, 10, 40, {' '}, 'A'},
      {"paged_N", false, 10, 40, {' '}, 'N'},
      {"paged_X_first", false, 10, 40, {' '}, 'X'},
      {"paged_X_fourth", false, 10, 40, {' ', ' ', ' '}, 'X'},
      {"paged_help", false, 25, 80, {' ', '?', 'q'}, ' '},
      {"nonstop", true, 25, 80, {' '}, ' '},
      {"nonstop_S", true, 25, 80, {' ', 'S'}, ' '},
      {"nonstop_A", true, 25, 80, {' ', 'A'}, ' '},
      {"nonstop_X", true, 25, 80, {' ', 'X'}, ' '},
      {"nonstop_N", true, 10, 40, {' ', 'N'}, 'S'},
      {"nonstop_P", true, 25, 80, {' ', 'P', 'x'}, ' '},
  };
  return scripts;
}

// Forks because the report may exit by itself and the run changes the working directory, PATH and
// global console state, none of which may leak into the tests.
FaceResult run_console_face(const FaceScript& script, const FaceInput& input, const std::string& product_dir) {
  int fds[2];
  if (::pipe(fds) != 0) std::abort();
  // Output still buffered at the fork would exist in both processes and could be printed twice.
  std::fflush(nullptr);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    ScriptedConsole::out_fd = fds[1];
    child(script, input, product_dir);
  }
  ::close(fds[1]);
  FaceResult result;
  char buffer[1 << 16];
  // Read to the end before waiting: a child with more to write than the pipe holds would block
  // while the parent waited for it. The end shows only because the parent has closed its own write
  // end.
  for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) != 0;) {
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    result.record.append(buffer, static_cast<size_t>(n));
  }
  ::close(fds[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // An exit status is 0 to 255, so -1 cannot be mistaken for one.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

}  // namespace vornex
