// The classic report recorded before the decoder was split off: every case must still match.
//
// Each line of the .sums files is one case: its name and 64-bit hashes of what it produced;
// beside each, an xz-packed tar of every distinct output once, so that a case that changed shows
// what it produced before. VORNEX_RECORD_CLASSIC=1 writes both afresh instead of comparing (only
// ever on purpose).
#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "console_face.h"
#include "damaged_packets.h"
#include "report_harness.h"

namespace vornex {

namespace fs = std::filesystem;

namespace {

const std::string SUMS_DIR = VORNEX_SOURCE_DIR "/tests/regression";
const std::string EXAMPLES = VORNEX_SOURCE_DIR "/examples";
// A product list along PATH, so the header display names products as it does for a user.
const std::string PRODUCT_PATH = "PATH=" + EXAMPLES;

bool recording() {
  const char* r = std::getenv("VORNEX_RECORD_CLASSIC");
  return r != nullptr && std::strcmp(r, "1") == 0;
}

std::string hex64(uint64_t h) {
  char s[17];
  std::snprintf(s, sizeof s, "%016" PRIx64, h);
  return s;
}

std::map<std::string, std::string> read_sums(const std::string& file) {
  std::map<std::string, std::string> sums;
  std::ifstream in(SUMS_DIR + "/" + file);
  for (std::string line; std::getline(in, line);) {
    size_t tab = line.find('\t');
    if (tab != std::string::npos) sums[line.substr(0, tab)] = line.substr(tab + 1);
  }
  return sums;
}

// Bytes as a reader can take them in a failure message.
std::string visible(const std::string& bytes) {
  std::string s;
  for (unsigned char c : bytes) {
    if (c == '\n' || (c >= 0x20 && c < 0x7F && c != '\\')) {
      s.push_back(static_cast<char>(c));
    } else {
      char e[5];
      std::snprintf(e, sizeof e, "\\x%02x", c);
      s += e;
    }
  }
  return s;
}

struct Outcome {
  std::string name;
  std::string sums;    // what the .sums line holds after the name
  std::string detail;  // the whole output, shown when the sums differ
};

// The recorded outputs of a .sums file, keyed by their sums.
std::string outputs_file(const std::string& sums_file) {
  return SUMS_DIR + "/" + sums_file.substr(0, sums_file.find('.')) + ".outputs.tar.xz";
}

// A tar member's name cannot hold a tab.
std::string member_name(const std::string& sums) {
  std::string name = sums;
  std::replace(name.begin(), name.end(), '\t', '_');
  return name;
}

// The shared corpus's packets are not ours to copy, so neither are their reports: the cases
// named with `optional` keep their sums only.
void write_outputs(const std::string& file, const std::vector<Outcome>& outcomes, const std::string& optional) {
  std::map<std::string, const std::string*> distinct;
  for (const Outcome& o : outcomes) {
    if (optional.empty() || o.name.find(optional) == std::string::npos) distinct.emplace(member_name(o.sums), &o.detail);
  }
  struct archive* a = archive_write_new();
  archive_write_set_format_pax_restricted(a);
  archive_write_add_filter_xz(a);
  ASSERT_EQ(archive_write_open_filename(a, outputs_file(file).c_str()), ARCHIVE_OK) << archive_error_string(a);
  for (const auto& [name, detail] : distinct) {
    struct archive_entry* entry = archive_entry_new();
    archive_entry_copy_pathname(entry, name.c_str());
    archive_entry_set_filetype(entry, AE_IFREG);
    archive_entry_set_perm(entry, 0644);
    archive_entry_set_size(entry, static_cast<la_int64_t>(detail->size()));
    ASSERT_EQ(archive_write_header(a, entry), ARCHIVE_OK) << archive_error_string(a);
    archive_write_data(a, detail->data(), detail->size());
    archive_entry_free(entry);
  }
  ASSERT_EQ(archive_write_close(a), ARCHIVE_OK) << archive_error_string(a);
  archive_write_free(a);
}

// The recorded outputs of the given sums only: what a failure needs to show.
std::map<std::string, std::string> read_outputs(const std::string& file, const std::set<std::string>& wanted) {
  std::map<std::string, std::string> outputs;
  struct archive* a = archive_read_new();
  archive_read_support_filter_xz(a);
  archive_read_support_format_tar(a);
  if (archive_read_open_filename(a, outputs_file(file).c_str(), 1 << 16) == ARCHIVE_OK) {
    struct archive_entry* entry;
    while (archive_read_next_header(a, &entry) == ARCHIVE_OK) {
      std::string name = archive_entry_pathname(entry);
      if (!wanted.contains(name)) continue;
      std::string& bytes = outputs[name];
      char buffer[1 << 14];
      for (la_ssize_t n; (n = archive_read_data(a, buffer, sizeof buffer)) > 0;) bytes.append(buffer, static_cast<size_t>(n));
    }
  }
  archive_read_free(a);
  return outputs;
}

std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The lines that differ, with three lines of context, as - (recorded) and + (now).
std::string changed_lines(const std::string& recorded, const std::string& now) {
  std::vector<std::string> a = split_lines(recorded), b = split_lines(now);
  size_t prefix = 0;
  while (prefix < a.size() && prefix < b.size() && a[prefix] == b[prefix]) ++prefix;
  size_t suffix = 0;
  while (suffix < a.size() - prefix && suffix < b.size() - prefix &&
         a[a.size() - 1 - suffix] == b[b.size() - 1 - suffix]) {
    ++suffix;
  }
  std::string out = "@@ line " + std::to_string(prefix + 1) + " @@\n";
  for (size_t i = prefix >= 3 ? prefix - 3 : 0; i < prefix; ++i) out += " " + visible(a[i]) + "\n";
  for (size_t i = prefix; i < a.size() - suffix; ++i) out += "-" + visible(a[i]) + "\n";
  for (size_t i = prefix; i < b.size() - suffix; ++i) out += "+" + visible(b[i]) + "\n";
  for (size_t i = a.size() - suffix; i < a.size() - suffix + std::min<size_t>(suffix, 3); ++i) {
    out += " " + visible(a[i]) + "\n";
  }
  return out;
}

// Compares against the recorded file, or writes it. Recorded cases whose name holds `optional`
// may be absent here (the shared corpus in a clone without it). A changed case shows the lines
// that changed against its recorded output.
void check_against(const std::string& file, const std::vector<Outcome>& outcomes,
                   const std::string& optional = "") {
  if (recording()) {
    std::ofstream out(SUMS_DIR + "/" + file, std::ios::binary);
    for (const Outcome& o : outcomes) out << o.name << '\t' << o.sums << '\n';
    ASSERT_TRUE(out.good());
    write_outputs(file, outcomes, optional);
    return;
  }
  std::map<std::string, std::string> recorded = read_sums(file);
  ASSERT_FALSE(recorded.empty()) << "no recorded cases in " << file;
  std::vector<std::pair<const Outcome*, std::string>> changed;
  for (const Outcome& o : outcomes) {
    auto it = recorded.find(o.name);
    if (it == recorded.end()) {
      ADD_FAILURE() << o.name << ": not recorded";
      continue;
    }
    if (it->second != o.sums) changed.emplace_back(&o, it->second);
    recorded.erase(it);
  }
  std::set<std::string> wanted;
  for (size_t i = 0; i < changed.size() && i < 5; ++i) wanted.insert(member_name(changed[i].second));
  std::map<std::string, std::string> before = wanted.empty() ? std::map<std::string, std::string>{}
                                                              : read_outputs(file, wanted);
  for (size_t i = 0; i < changed.size() && i < 5; ++i) {
    const auto& [o, sums] = changed[i];
    auto output = before.find(member_name(sums));
    ADD_FAILURE() << o->name << ": recorded " << sums << ", now " << o->sums << "\n"
                  << (output != before.end() ? changed_lines(output->second, o->detail)
                                             : "(no recorded output kept; now:)\n" + visible(o->detail));
  }
  EXPECT_EQ(changed.size(), 0u) << "cases that changed in " << file;
  for (const auto& [name, sums] : recorded) {
    if (!optional.empty() && name.find(optional) != std::string::npos) continue;
    ADD_FAILURE() << name << ": recorded but not run";
  }
}

struct ProgramCase {
  std::string name;
  std::string dir;
  std::vector<std::string> args;
  std::string packet;  // written to dir/C.PKT first when not empty
};

Outcome run_case(const ProgramCase& c) {
  RunResult r = run_vornex(c.dir, c.args, {PRODUCT_PATH});
  Outcome o{c.name, hex64(fnv1a64(r.out)) + "\t" + hex64(fnv1a64(r.err)) + "\t" + std::to_string(r.status),
            ""};
  o.detail = "stdout:\n" + r.out + "\nstderr:\n" + r.err + "\nstatus " + std::to_string(r.status);
  return o;
}

// Runs the cases on a few threads; each generated packet gets a directory of its own.
std::vector<Outcome> run_all(const std::vector<ProgramCase>& cases) {
  std::vector<Outcome> outcomes(cases.size());
  std::atomic<size_t> next{0};
  TempDir scratch;
  auto worker = [&](int id) {
    std::string dir = scratch / std::to_string(id);
    fs::create_directories(dir);
    for (size_t i; (i = next++) < cases.size();) {
      ProgramCase c = cases[i];
      if (!c.packet.empty() || c.dir.empty()) {
        std::ofstream(dir + "/C.PKT", std::ios::binary) << c.packet;
        c.dir = dir;
      }
      outcomes[i] = run_case(c);
    }
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) threads.emplace_back(worker, t);
  for (std::thread& t : threads) t.join();
  return outcomes;
}

void add_both_modes(std::vector<ProgramCase>& cases, const std::string& name, const std::string& dir,
                    const std::vector<std::string>& args, const std::string& packet = "") {
  cases.push_back({"plain/" + name, dir, args, packet});
  std::vector<std::string> nonstop = args;
  nonstop.insert(nonstop.begin(), "-N");
  cases.push_back({"nonstop/" + name, dir, nonstop, packet});
}

std::string real_dir() {
  std::string corpus = corpus_dir();
  return corpus.empty() ? "" : corpus + "/real";
}

TEST(ClassicCorpus, ExampleAndRealFilesReportAsRecorded) {
  std::vector<ProgramCase> cases;
  for (const std::string& name : file_names(EXAMPLES)) add_both_modes(cases, "examples/" + name, EXAMPLES, {name});
  add_both_modes(cases, "examples/(default patterns)", EXAMPLES, {});
  std::string real = real_dir();
  if (!real.empty()) {
    for (const std::string& name : file_names(real)) add_both_modes(cases, "real/" + name, real, {name});
    add_both_modes(cases, "real/*", real, {"*"});
  }
  check_against("files.sums", run_all(cases), "real/");
  if (real.empty()) GTEST_SKIP() << "no ../shared/corpus in this clone: only examples/ compared";
}

TEST(ClassicCorpus, GeneratedDamagedPacketsReportAsRecorded) {
  std::vector<NamedPacket> packets = damaged_packets();
  ASSERT_GT(packets.size(), 2000u);
  std::vector<ProgramCase> cases;
  for (const NamedPacket& p : packets) {
    // An empty file needs a packet too: the harness writes it when no directory is given.
    add_both_modes(cases, p.name, "", {"C.PKT"}, p.bytes);
  }
  check_against("damaged.sums", run_all(cases));
}

// The console face: cells at every key wait, keys used, final cells and status.
TEST(ClassicCorpus, ConsoleFaceAsRecorded) {
  std::vector<FaceInput> inputs;
  for (const std::string& name : file_names(EXAMPLES)) inputs.push_back({"examples/" + name, EXAMPLES, name, ""});
  inputs.push_back({"examples/(default patterns)", EXAMPLES, "", ""});
  std::string real = real_dir();
  if (!real.empty()) {
    for (const std::string& name : file_names(real)) inputs.push_back({"real/" + name, real, name, ""});
  }
  std::vector<NamedPacket> packets = damaged_packets();
  for (size_t i = 0; i < packets.size(); i += 15) inputs.push_back({packets[i].name, "", "C.PKT", packets[i].bytes});

  TempDir scratch;
  std::vector<Outcome> outcomes;
  for (const FaceScript& script : face_scripts()) {
    for (const FaceInput& input : inputs) {
      FaceInput in = input;
      if (in.dir.empty()) {
        in.dir = scratch.path();
        std::ofstream(in.dir + "/C.PKT", std::ios::binary) << in.packet;
      }
      FaceResult r = run_console_face(script, in, EXAMPLES);
      outcomes.push_back({std::string(script.name) + "/" + input.name,
                          hex64(fnv1a64(r.record)) + "\t" + std::to_string(r.status), r.record});
    }
  }
  check_against("console.sums", outcomes, "real/");
  if (real.empty()) GTEST_SKIP() << "no ../shared/corpus in this clone: real packets not compared";
}

}  // namespace

}  // namespace vornex
