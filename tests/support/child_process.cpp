// Runs a program as a child process with chosen standard streams, and collects what it wrote.
#include "child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <gtest/gtest.h>

namespace vornex {

namespace {

// The child's output goes to files, so neither stream can fill a pipe and stall it.
std::string temp_file() {
  std::string name = testing::TempDir() + "vornex_out_XXXXXX";
  int fd = ::mkstemp(name.data());
  if (fd < 0) throw std::runtime_error("mkstemp failed");
  ::close(fd);
  return name;
}

[[noreturn]] void exec_child(const ChildRun& run, int out_fd, int err_fd) {
  int in_fd = ::open(run.stdin_path.c_str(), O_RDONLY);
  if (in_fd < 0 || ::chdir(run.cwd.c_str()) != 0) ::_exit(127);
  ::dup2(in_fd, 0);
  ::dup2(out_fd, 1);
  ::dup2(run.merge_stderr ? out_fd : err_fd, 2);
  // The test runner may ignore SIGPIPE; the program must meet it as a shell would give it.
  ::signal(SIGPIPE, SIG_DFL);
  if (run.env) {
    ::clearenv();
    for (const std::string& entry : *run.env) ::putenv(const_cast<char*>(entry.c_str()));
  }
  if (run.path_env) ::setenv("PATH", run.path_env->c_str(), 1);
  for (const auto& [name, value] : run.extra_env) ::setenv(name.c_str(), value.c_str(), 1);
  std::vector<char*> args;
  for (const std::string& a : run.argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  ::execv(args[0], args.data());
  ::_exit(127);
}

}  // namespace

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

namespace {

// The directories made for one test program, removed when it ends.
struct TempDirs {
  std::vector<std::string> paths;
  ~TempDirs() {
    for (const std::string& path : paths) {
      std::error_code ec;
      std::filesystem::remove_all(path, ec);
    }
  }
};

}  // namespace

std::string make_temp_dir() {
  static TempDirs made;
  std::string name = testing::TempDir() + "vornex_dir_XXXXXX";
  if (::mkdtemp(name.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  made.paths.push_back(name);
  return name;
}

ChildResult run_child(const ChildRun& run) {
  std::string out_file = temp_file();
  std::string err_file = temp_file();
  int err_fd = ::open(err_file.c_str(), O_WRONLY | O_TRUNC);
  int out_fd = -1;
  if (run.stdout_closed_pipe) {
    int fds[2];
    if (::pipe(fds) != 0) throw std::runtime_error("pipe failed");
    ::close(fds[0]);
    out_fd = fds[1];
  } else {
    out_fd = ::open(run.stdout_path.empty() ? out_file.c_str() : run.stdout_path.c_str(), O_WRONLY | O_TRUNC);
  }
  if (out_fd < 0 || err_fd < 0) throw std::runtime_error("cannot open the child's output");
  pid_t pid = ::fork();
  if (pid == 0) exec_child(run, out_fd, err_fd);
  ::close(out_fd);
  ::close(err_fd);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  ChildResult result;
  if (WIFEXITED(status)) result.exit_status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  result.out = read_file(out_file);
  result.err = read_file(err_file);
  ::unlink(out_file.c_str());
  ::unlink(err_file.c_str());
  return result;
}

}  // namespace vornex
