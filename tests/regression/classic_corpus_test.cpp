// The classic report recorded before the decoder was split off: every case must still match.
//
// Each line of the .sums files is one case: its name and 64-bit hashes of what it produced.
// VORNEX_RECORD_CLASSIC=1 writes the files afresh instead of comparing (only ever on purpose).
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
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "console_face.h"
#include "damaged_packets.h"
#include "report_harness.h"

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

// Compares against the recorded file, or writes it. Recorded cases whose name holds `optional`
// may be absent here (the shared corpus in a clone without it).
void check_against(const std::string& file, const std::vector<Outcome>& outcomes,
                   const std::string& optional = "") {
  if (recording()) {
    std::ofstream out(SUMS_DIR + "/" + file, std::ios::binary);
    for (const Outcome& o : outcomes) out << o.name << '\t' << o.sums << '\n';
    ASSERT_TRUE(out.good());
    return;
  }
  std::map<std::string, std::string> recorded = read_sums(file);
  ASSERT_FALSE(recorded.empty()) << "no recorded cases in " << file;
  size_t mismatches = 0;
  for (const Outcome& o : outcomes) {
    auto it = recorded.find(o.name);
    if (it == recorded.end()) {
      ADD_FAILURE() << o.name << ": not recorded";
      continue;
    }
    if (it->second != o.sums && ++mismatches <= 5) {
      ADD_FAILURE() << o.name << ": recorded " << it->second << ", now " << o.sums << "\n"
                    << visible(o.detail);
    }
    recorded.erase(it);
  }
  EXPECT_EQ(mismatches, 0u) << "cases that changed in " << file;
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
