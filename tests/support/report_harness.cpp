// Test harness for the plain report: in-process capture, temporary directories, runs of the binary.
#include "report_harness.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "console/console_state.h"
#include "console/redirected_output.h"
#include "driver/driver.h"
#include "report/message_recap.h"
#include "report/message_walker.h"
#include "packet/packet_header.h"
#include "report/header_display.h"

namespace fs = std::filesystem;

void reset_plain_report() {
  ConsoleState& cs = console_state;
  cs.redirected = 1;
  cs.print = plain_print;
  cs.putch = plain_putch;
  cs.cur_attr = 0;
  cs.nonstop = 0;
  cs.paging_armed = 0;
  msgs_in_packet = 0;
  msgs_total = 0;
  packets_found = 0;
  message_recap = MessageRecap{};
}

std::string capture_report(const std::function<void()>& body) {
  char* data = nullptr;
  size_t size = 0;
  FILE* stream = open_memstream(&data, &size);
  if (stream == nullptr) throw std::runtime_error("open_memstream failed");
  set_report_stream(stream);
  body();
  set_report_stream(nullptr);
  std::fclose(stream);
  std::string out(data, size);
  std::free(data);
  return out;
}

namespace {

// A real file stream, so seeks behave exactly as they do on a packet file.
FILE* stream_of(const std::string& bytes) {
  FILE* f = std::tmpfile();
  if (f == nullptr) throw std::runtime_error("tmpfile failed");
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::rewind(f);
  return f;
}

}  // namespace

std::string render_packet(const std::string& bytes, const char* name) {
  FILE* f = stream_of(bytes);
  vornex::PacketHeader header;
  size_t n = std::fread(header.bytes, 1, sizeof header.bytes, f);
  if (n != sizeof header.bytes) throw std::runtime_error("fixture shorter than a header");
  std::string out = capture_report([&] {
    show_packet_header(header, vornex::read_packet_info(header), name);
    walk_messages(f);
  });
  std::fclose(f);
  return out;
}

std::string walk_packet(const std::string& bytes) {
  FILE* f = stream_of(bytes);
  std::fseek(f, static_cast<long>(vornex::PACKET_HEADER_SIZE), SEEK_SET);
  std::string out = capture_report([&] { walk_messages(f); });
  std::fclose(f);
  return out;
}

TempDir::TempDir() {
  std::string tmpl = (fs::temp_directory_path() / "vornex-test-XXXXXX").string();
  if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  fs::remove_all(path_, ec);
}

void TempDir::write(const std::string& name, const std::string& bytes) const {
  fs::path p = fs::path(path_) / name;
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + p.string());
}

void TempDir::mkdir(const std::string& name) const { fs::create_directories(fs::path(path_) / name); }

ScopedEnv::ScopedEnv(const char* name, const char* value) : name_(name) {
  const char* old = std::getenv(name);
  had_ = old != nullptr;
  if (had_) old_ = old;
  if (value != nullptr) {
    ::setenv(name, value, 1);
  } else {
    ::unsetenv(name);
  }
}

ScopedEnv::~ScopedEnv() {
  if (had_) {
    ::setenv(name_.c_str(), old_.c_str(), 1);
  } else {
    ::unsetenv(name_.c_str());
  }
}

ScopedCwd::ScopedCwd(const std::string& dir) : old_(fs::current_path().string()) {
  fs::current_path(dir);
}

ScopedCwd::~ScopedCwd() {
  std::error_code ec;
  fs::current_path(old_, ec);
}

namespace {

ChildRun program_run(const std::string& dir, const std::vector<std::string>& args) {
  ChildRun run;
  run.argv.push_back(VORNEX_BINARY);
  run.argv.insert(run.argv.end(), args.begin(), args.end());
  run.cwd = dir;
  run.env = std::vector<std::string>{"PATH=/nonexistent-vornex-dir"};
  return run;
}

}  // namespace

RunResult run_vornex(const std::string& dir, const std::vector<std::string>& args,
                     const std::vector<std::string>& env, const std::string& stdout_path) {
  ChildRun run = program_run(dir, args);
  run.env = env;
  run.stdout_path = stdout_path;
  ChildResult child = run_child(run);
  return RunResult{child.out, child.err, child.exit_status};
}

std::string run_vornex_merged(const std::string& dir, const std::vector<std::string>& args) {
  ChildRun run = program_run(dir, args);
  run.merge_stderr = true;
  return run_child(run).out;
}

int run_vornex_into_closed_pipe(const std::string& dir, const std::vector<std::string>& args) {
  ChildRun run = program_run(dir, args);
  run.stdout_closed_pipe = true;
  return run_child(run).signal;
}

std::string corpus_dir() {
  std::string dir = VORNEX_SOURCE_DIR "/../shared/corpus";
  std::error_code ec;
  return fs::is_directory(dir, ec) ? dir : std::string();
}

std::vector<std::string> file_names(const std::string& dir) {
  std::vector<std::string> names;
  for (const fs::directory_entry& e : fs::directory_iterator(dir)) {
    if (e.is_regular_file()) names.push_back(e.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

