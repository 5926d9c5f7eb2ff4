// Runs a program as a child process with chosen standard streams, and collects what it wrote.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vornex {

struct ChildRun {
  std::vector<std::string> argv;  // argv[0] is the program's path
  std::string cwd = ".";
  std::string stdin_path = "/dev/null";
  // Where standard output goes: empty to capture it, else a path opened for writing.
  std::string stdout_path;
  // Standard output is a pipe whose reading end is closed before the child starts.
  bool stdout_closed_pipe = false;
  // Standard error goes where standard output goes, as "> file 2>&1" would.
  bool merge_stderr = false;
  // Replaces the whole environment ("NAME=value" entries); unset keeps the caller's.
  std::optional<std::vector<std::string>> env;
  // Replaces PATH in the child's environment; empty keeps the caller's.
  std::optional<std::string> path_env;
  std::vector<std::pair<std::string, std::string>> extra_env;
};

struct ChildResult {
  std::string out;
  std::string err;
  int exit_status = -1;  // -1 when the child ended by a signal
  int signal = 0;
};

ChildResult run_child(const ChildRun& run);

// The file's whole contents, bytes as they are.
std::string read_file(const std::string& path);
// A fresh empty directory under the test temporary directory, removed when the test program
// ends.
std::string make_temp_dir();

}  // namespace vornex
