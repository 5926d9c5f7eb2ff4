// Test harness for the plain report: in-process capture, temporary directories, runs of the binary.
#include "report_harness.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <filesystem>
#include <memory>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "console/console_state.h"
#include "console/redirected_output.h"
#include "packet/packet_decoder.h"
#include "product/product_lookup.h"
#include "report/classic_report.h"

namespace vornex {

namespace fs = std::filesystem;

namespace {

// The report as the driver runs it, or without the header lines for walk_packet().
class HarnessReport : public ClassicReport {
 public:
  HarnessReport() : ClassicReport(products_) {}
  vornex::Verdict on_header(const vornex::HeaderEvent& e) override {
    // With the header hidden, go_on is still answered so that the decoder carries on to the
    // messages.
    return show_header ? ClassicReport::on_header(e) : vornex::Verdict::go_on;
  }
  bool show_header = true;

 private:
  ProductList products_;
};

// Built on first use and shared by later calls, so its state carries over from packet to packet
// until reset_plain_report().
std::unique_ptr<HarnessReport> g_report;

HarnessReport& report() {
  if (!g_report) g_report = std::make_unique<HarnessReport>();
  return *g_report;
}

}  // namespace

ClassicReport& harness_report() { return report(); }

void reset_plain_report() {
  ConsoleState& cs = console_state;
  // Destroys the old report, so a reference taken earlier from harness_report() must not be used
  // after a reset.
  g_report.reset();
  cs.redirected = 1;
  cs.print = plain_print;
  cs.putch = plain_putch;
  cs.cur_attr = 0;
  cs.nonstop = 0;
  cs.paging_armed = 0;
  cs.exit_taken = 0;
  // Builds the new report last, once the console fields above hold their redirected values.
  report();
}

std::string capture_report(const std::function<void()>& body) {
  char* data = nullptr;
  size_t size = 0;
  FILE* stream = open_memstream(&data, &size);
  if (stream == nullptr) throw std::runtime_error("open_memstream failed");
  set_report_stream(stream);
  body();
  // Detaches the report before the stream is closed, so it is not left pointing at a closed FILE.
  set_report_stream(nullptr);
  // open_memstream brings data and size up to date only on a flush or close, so the copy has to
  // come after this.
  std::fclose(stream);
  // Copies by length, so NUL bytes in the output are kept. The buffer itself was allocated by the
  // library and is freed here.
  std::string out(data, size);
  std::free(data);
  return out;
}

namespace {

std::string decode_with(HarnessReport& r, const std::string& bytes, const char* name) {
  // Checked before the capture starts, so a fixture cut too short fails loudly instead of giving a
  // puzzling report.
  if (bytes.size() < vornex::PACKET_HEADER_SIZE) throw std::runtime_error("fixture shorter than a header");
  return capture_report([&] {
    vornex::MemorySource source(bytes.data(), bytes.size());
    vornex::ByteReader reader(source);
    // The report hears of its input before the decoder sends the first event.
    r.on_input_begin({name, name, std::nullopt, vornex::InputKind::packet, 2, false});
    vornex::decode_packet(reader, r);
  });
}

}  // namespace

std::string render_packet(const std::string& bytes, const char* name) {
  // Sets the flag itself and does not rely on what an earlier call left.
  report().show_header = true;
  return decode_with(report(), bytes, name);
}

std::string walk_packet(const std::string& bytes) {
  report().show_header = false;
  std::string out = decode_with(report(), bytes, "T.PKT");
  report().show_header = true;
  return out;
}

TempDir::TempDir() {
  // mkdtemp overwrites the six X characters in place, so the template has to be a writable string.
  std::string tmpl = (fs::temp_directory_path() / "vornex-test-XXXXXX").string();
  if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  // The error_code overload keeps a failed removal from throwing out of the destructor.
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
  // Remembers whether the variable existed, since an unset variable and an empty one must be
  // restored differently.
  had_ = old != nullptr;
  // Copied before the change below, because setenv may invalidate the pointer that getenv
  // returned.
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

// The old directory is saved before the change. If the change throws, the destructor does not run,
// and there is nothing to restore.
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
  // A minimal default environment, so that variables set in the test process do not sway the
  // result.
  run.env = std::vector<std::string>{"PATH=/nonexistent-vornex-dir"};
  return run;
}

}  // namespace

RunResult run_vornex(const std::string& dir, const std::vector<std::string>& args,
                     const std::vector<std::string>& env, const std::string& stdout_path) {
  ChildRun run = program_run(dir, args);
  // Replaces the default from program_run() entirely, so a caller who still wants PATH must list
  // it.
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

// "a-b c" gives "AMinusBC". Spaces and symbols missing from the table only start a new word, so "a
// b" and "a_b" both give "AB"; cases of one suite need descriptions that differ in more than that,
// as GoogleTest wants unique names.
std::string test_name_of(const std::string& description) {
  static const std::pair<char, const char*> spelled[] = {
      {'*', "Star"}, {'?', "Query"}, {'/', "Slash"}, {'\\', "Backslash"}, {'.', "Dot"},
      {':', "Colon"}, {'-', "Minus"}, {'+', "Plus"}, {';', "Semicolon"}, {',', "Comma"},
      {'[', "Open"}, {']', "Close"}, {'#', "Hash"}};
  std::string name;
  bool word_start = true;
  for (unsigned char c : description) {
    // The range check keeps high bytes out even in a locale that counts them as letters.
    if (std::isalnum(c) && c < 0x80) {
      name += word_start ? static_cast<char>(std::toupper(c)) : static_cast<char>(c);
      word_start = false;
      continue;
    }
    word_start = true;
    for (const auto& [symbol, word] : spelled) {
      if (c == static_cast<unsigned char>(symbol)) name += word;
    }
    // Other bytes are spelled in hex: a UTF-8 é, bytes C3 A9, becomes "xC3xA9".
    if (c >= 0x80) {
      char hex[4];
      std::snprintf(hex, sizeof hex, "x%02X", c);
      name += hex;
    }
  }
  // GoogleTest does not accept an empty parameter name.
  return name.empty() ? "Empty" : name;
}

std::string corpus_dir() {
  std::string dir = VORNEX_SOURCE_DIR "/../shared/corpus";
  std::error_code ec;
  // With an error_code a missing path answers false instead of throwing.
  return fs::is_directory(dir, ec) ? dir : std::string();
}

std::vector<std::string> file_names(const std::string& dir) {
  std::vector<std::string> names;
  for (const fs::directory_entry& e : fs::directory_iterator(dir)) {
    if (e.is_regular_file()) names.push_back(e.path().filename().string());
  }
  // Directory iteration has no specified order, so sorting makes runs repeatable.
  std::sort(names.begin(), names.end());
  return names;
}


}  // namespace vornex
