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
#include "packet/message_recap.h"
#include "packet/message_walker.h"
#include "packet/packet_header.h"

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
  PacketHeader header;
  size_t n = std::fread(header.bytes, 1, sizeof header.bytes, f);
  if (n != sizeof header.bytes) throw std::runtime_error("fixture shorter than a header");
  std::string out = capture_report([&] {
    show_packet_header(header, name);
    walk_messages(f);
  });
  std::fclose(f);
  return out;
}

std::string walk_packet(const std::string& bytes) {
  FILE* f = stream_of(bytes);
  std::fseek(f, static_cast<long>(PACKET_HEADER_SIZE), SEEK_SET);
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

struct Child {
  pid_t pid;
  int wstatus;
};

// Forks and execs the program in `dir` with stdin from /dev/null and the given stdout and
// stderr descriptors, then waits for it.
Child spawn(const std::string& dir, const std::vector<std::string>& args,
            const std::vector<std::string>& env, int out, int err) {
  std::vector<char*> argv;
  std::string program = VORNEX_BINARY;
  argv.push_back(program.data());
  std::vector<std::string> arg_copy = args;
  for (std::string& a : arg_copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_copy = env;
  std::vector<char*> envp;
  for (std::string& e : env_copy) envp.push_back(e.data());
  envp.push_back(nullptr);

  pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (in < 0 || ::chdir(dir.c_str()) != 0) ::_exit(127);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    ::signal(SIGPIPE, SIG_DFL);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  Child child{pid, 0};
  while (::waitpid(pid, &child.wstatus, 0) < 0 && errno == EINTR) {
  }
  return child;
}

int open_for_writing(const std::string& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) throw std::runtime_error("cannot open " + path);
  return fd;
}

const std::vector<std::string> kNoList = {"PATH=/nonexistent-vornex-dir"};

}  // namespace

RunResult run_vornex(const std::string& dir, const std::vector<std::string>& args,
                     const std::vector<std::string>& env, const std::string& stdout_path) {
  TempDir capture;
  std::string out_path = stdout_path.empty() ? capture / "stdout" : stdout_path;
  std::string err_path = capture / "stderr";
  int out = open_for_writing(out_path);
  int err = open_for_writing(err_path);
  Child child = spawn(dir, args, env, out, err);
  ::close(out);
  ::close(err);
  RunResult result;
  result.status = WIFEXITED(child.wstatus) ? WEXITSTATUS(child.wstatus) : -1;
  if (stdout_path.empty()) result.out = read_file(out_path);
  result.err = read_file(err_path);
  return result;
}

std::string run_vornex_merged(const std::string& dir, const std::vector<std::string>& args) {
  TempDir capture;
  std::string path = capture / "output";
  int fd = open_for_writing(path);
  spawn(dir, args, kNoList, fd, fd);
  ::close(fd);
  return read_file(path);
}

int run_vornex_into_closed_pipe(const std::string& dir, const std::vector<std::string>& args) {
  TempDir capture;
  int err = open_for_writing(capture / "stderr");
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  ::close(fds[0]);
  Child child = spawn(dir, args, kNoList, fds[1], err);
  ::close(fds[1]);
  ::close(err);
  return WIFSIGNALED(child.wstatus) ? WTERMSIG(child.wstatus) : 0;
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

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}
