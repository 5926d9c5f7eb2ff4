// End-to-end tests of the installed layout, the installed library's package and the manual page.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "child_process.h"
#include "packet_builder.h"

namespace {

const std::string MANUAL = VORNEX_SOURCE_DIR "/doc/vornex.1";

ChildResult run_cmake(std::vector<std::string> args) {
  ChildRun run;
  run.argv = {VORNEX_CMAKE};
  run.argv.insert(run.argv.end(), args.begin(), args.end());
  return run_child(run);
}

std::string install_into_temp_prefix() {
  std::string prefix = make_temp_dir();
  ChildResult r = run_cmake({"--install", VORNEX_BUILD_DIR, "--prefix", prefix});
  EXPECT_EQ(r.exit_status, 0) << r.out << r.err;
  return prefix;
}

// The files under `dir`, as paths relative to it.
std::set<std::string> files_under(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
    if (e.is_regular_file()) names.insert(std::filesystem::relative(e.path(), dir).string());
  }
  return names;
}

TEST(Install, PutsTheBinaryAndTheManualPageUnderThePrefix) {
  std::string prefix = install_into_temp_prefix();

  struct stat st;
  ASSERT_EQ(::stat((prefix + "/bin/vornex").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode) && (st.st_mode & S_IXUSR) != 0);
  EXPECT_EQ(read_file(prefix + "/bin/vornex"), read_file(VORNEX_BINARY));
  EXPECT_EQ(read_file(prefix + "/share/man/man1/vornex.1"), read_file(MANUAL));
}

TEST(Install, PutsTheDecodersHeadersLibraryAndPackageUnderThePrefix) {
  std::string prefix = install_into_temp_prefix();
  std::set<std::string> headers = files_under(prefix + "/include/vornex");
  for (const char* name : {"vornex.h", "packet_decoder.h", "byte_reader.h", "packet_header.h", "packet_writer.h",
                           "vornex_writer.h"}) {
    EXPECT_EQ(headers.count(name), 1u) << name;
  }
  // Each installed header is the decoder's own, and what it includes is installed beside it.
  for (const std::string& name : headers) {
    std::string text = read_file(prefix + "/include/vornex/" + name);
    EXPECT_EQ(text, read_file(VORNEX_SOURCE_DIR "/src/packet/" + name)) << name;
    for (size_t at = text.find("#include \""); at != std::string::npos; at = text.find("#include \"", at + 1)) {
      size_t begin = at + 10;
      std::string included = text.substr(begin, text.find('"', begin) - begin);
      EXPECT_EQ(headers.count(included), 1u) << name << " includes " << included;
    }
  }
  struct stat st;
  EXPECT_EQ(::stat((prefix + "/lib/libvornex_packet.a").c_str(), &st), 0);
  std::set<std::string> package = files_under(prefix + "/lib/cmake/vornex");
  for (const char* name : {"vornexConfig.cmake", "vornexConfigVersion.cmake", "vornexTargets.cmake"}) {
    EXPECT_EQ(package.count(name), 1u) << name;
  }
}

// A program outside the project, in C, finds the installed package and reads a packet with it.
class InstalledExample : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    prefix_ = new std::string(install_into_temp_prefix());
    build_ = new std::string(make_temp_dir());
    ChildResult r = run_cmake({"-S", VORNEX_SOURCE_DIR "/sdk-example", "-B", *build_, "-DCMAKE_PREFIX_PATH=" + *prefix_,
                               "-DCMAKE_C_FLAGS=-Wall -Wextra -Wpedantic -Werror"});
    configured_ = r.exit_status == 0;
    EXPECT_TRUE(configured_) << r.out << r.err;
    r = run_cmake({"--build", *build_});
    built_ = r.exit_status == 0;
    EXPECT_TRUE(built_) << r.out << r.err;
  }
  static void TearDownTestSuite() {
    delete prefix_;
    delete build_;
  }

  ChildResult subjects_of(const std::string& packet) {
    std::string path = make_temp_dir() + "/IN.PKT";
    std::ofstream(path, std::ios::binary) << packet;
    ChildRun run;
    run.argv = {*build_ + "/subjects", path};
    ChildResult r = run_child(run);
    r.err = r.err.substr(r.err.find(':') + 1);  // without the temporary path
    return r;
  }

  static std::string* prefix_;
  static std::string* build_;
  static bool configured_, built_;
};

std::string* InstalledExample::prefix_;
std::string* InstalledExample::build_;
bool InstalledExample::configured_;
bool InstalledExample::built_;

TEST_F(InstalledExample, PrintsEachSubjectAsTheDecoderShowsIt) {
  ASSERT_TRUE(built_);
  Message first;
  first.subject = "Re: tosser test";
  Message long_text;
  long_text.subject = "Longer than a chunk";
  long_text.text = std::string(3 * 8192 + 5, 't');
  Message grunged;
  grunged.date = "not a date";
  grunged.subject = std::string(80, 'S');  // no NUL in its 72 bytes: shown as 71
  std::string packet = PacketBuilder().two_plus().message(first).message(long_text).message(grunged).end().bytes();
  ChildResult r = subjects_of(packet);
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.out, "Re: tosser test\nLonger than a chunk\n" + std::string(71, 'S') + "\n");
  EXPECT_EQ(r.err, "");
}

TEST_F(InstalledExample, SaysHowADamagedPacketEnded) {
  ASSERT_TRUE(built_);
  Message m;
  m.subject = "Before the cut";
  std::string whole = PacketBuilder().message(m).message(m).end().bytes();
  ChildResult r = subjects_of(whole.substr(0, whole.size() - 2));
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.out, "Before the cut\nBefore the cut\n");
  EXPECT_EQ(r.err, " the packet ends early: unexpected end\n");

  r = subjects_of(std::string(20, 'x'));
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, " the packet ends early: short file\n");
}

TEST_F(InstalledExample, WritesAPacketThatReadsBack) {
  ASSERT_TRUE(built_);
  std::string dir = make_temp_dir();
  ChildRun run;
  run.argv = {"/bin/sh", "-c", "\"$0\" 'Made by the writer' > \"$1\" && \"$2\" \"$1\"", *build_ + "/make_packet",
              dir + "/OUT.PKT", *build_ + "/subjects"};
  ChildResult r = run_child(run);
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.out, "Made by the writer\n");
  EXPECT_EQ(r.err, "");

  run.argv = {*build_ + "/make_packet", std::string(72, 'S')};
  r = run_child(run);
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.err, "make_packet: subject: is 72 bytes, longer than the 71 its field holds\n");
}

TEST(Install, ManualPageRendersWithoutWarnings) {
  ChildRun run;
  run.argv = {"/bin/sh", "-c", "man --warnings -l \"$0\"", MANUAL};
  run.extra_env = {{"MANWIDTH", "80"}, {"LC_ALL", "C.UTF-8"}};
  ChildResult r = run_child(run);
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.err, "");
  for (const char* section : {"NAME", "SYNOPSIS", "DESCRIPTION", "KEYS", "COLOURS", "FILES", "ENVIRONMENT",
                              "EXIT STATUS", "EXAMPLES", "BUGS"}) {
    EXPECT_NE(r.out.find(std::string("\n") + section + "\n"), std::string::npos) << section;
  }
}

}  // namespace
