// End-to-end tests of the installed layout, the installed library's package and the manual page.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "child_process.h"
#include "packet_builder.h"

namespace vornex {

namespace {

// Installs the build into temporary prefixes and uses the result as an outside project would: it
// compares the files with their sources, compiles each header alone, and builds C programs through
// CMake and through pkg-config. Everything runs in child processes, and their exit status and
// output are what the tests check. The InstalledExample tests share one prefix and one build made
// before the first of them, while the other tests that need a prefix install their own. The last
// test renders the manual page straight from the source tree.
const std::string MANUAL = VORNEX_SOURCE_DIR "/doc/vornex.1";

ChildResult run_cmake(std::vector<std::string> args) {
  ChildRun run;
  run.argv = {VORNEX_CMAKE};
  run.argv.insert(run.argv.end(), args.begin(), args.end());
  return run_child(run);
}

// Makes a new prefix on each call. A failed install is recorded with EXPECT, since googletest's
// ASSERT cannot be used in a function that returns a value; the caller then goes on with an
// incomplete prefix.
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
    // Directories are walked through but not listed, so the result has entries such as "sub/name"
    // and none for "sub" itself.
    if (e.is_regular_file()) names.insert(std::filesystem::relative(e.path(), dir).string());
  }
  return names;
}

TEST(Install, PutsTheBinaryAndTheManualPageUnderThePrefix) {
  std::string prefix = install_into_temp_prefix();

  struct stat st;
  ASSERT_EQ(::stat((prefix + "/bin/vornex").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode) && (st.st_mode & S_IXUSR) != 0);
  // Byte for byte the same, so an install step that strips or rewrites the binary would fail here.
  EXPECT_EQ(read_file(prefix + "/bin/vornex"), read_file(VORNEX_BINARY));
  EXPECT_EQ(read_file(prefix + "/share/man/man1/vornex.1"), read_file(MANUAL));
}

// Where each installed header comes from in the source tree.
const std::map<std::string, std::string> INSTALLED_HEADERS = {
    {"vornex.h", "src/packet"},       {"packet_decoder.h", "src/packet"}, {"byte_reader.h", "src/packet"},
    {"packet_header.h", "src/packet"}, {"message_body.h", "src/packet"},   {"charset.h", "src/packet"},
    {"check_codes.h", "src/problems"}, {"packet_checks.h", "src/problems"}, {"body_checks.h", "src/problems"},
    {"damage_causes.h", "src/problems"}, {"text_scan.h", "src/problems"}, {"packet_writer.h", "src/packet"},
    {"vornex_writer.h", "src/packet"}, {"body_lines.h", "src/packet"},   {"consumer_tee.h", "src/packet"},
};

// The names a header includes with `"NAME"` or `<vornex/NAME>`.
std::vector<std::string> own_includes(const std::string& text) {
  std::vector<std::string> names;
  // System headers such as <string> match neither form and are left out.
  for (const char* form : {"#include \"", "#include <vornex/"}) {
    const std::string opening = form;
    for (size_t at = text.find(opening); at != std::string::npos; at = text.find(opening, at + 1)) {
      size_t begin = at + opening.size();
      // The name runs from the end of the opening to the next quote or angle bracket: #include
      // "charset.h" gives charset.h.
      names.push_back(text.substr(begin, text.find_first_of("\">", begin) - begin));
    }
  }
  return names;
}

TEST(Install, PutsTheLibrarysHeadersArchiveAndPackagesUnderThePrefix) {
  std::string prefix = install_into_temp_prefix();
  std::set<std::string> headers = files_under(prefix + "/include/vornex");
  // Together with the loop below this checks both directions: every header in the map is
  // installed, and nothing is installed that the map lacks. A new public header therefore has to
  // be entered in the map.
  for (const auto& [name, dir] : INSTALLED_HEADERS) EXPECT_EQ(headers.count(name), 1u) << name;
  // Each installed header is the library's own, and what it includes is installed beside it.
  for (const std::string& name : headers) {
    // Has to stop the test, because at() two lines down throws for a name the map does not hold.
    ASSERT_EQ(INSTALLED_HEADERS.count(name), 1u) << name;
    std::string text = read_file(prefix + "/include/vornex/" + name);
    EXPECT_EQ(text, read_file(VORNEX_SOURCE_DIR "/" + INSTALLED_HEADERS.at(name) + "/" + name)) << name;
    for (const std::string& included : own_includes(text)) {
      EXPECT_EQ(headers.count(included), 1u) << name << " includes " << included;
    }
  }
  struct stat st;
  EXPECT_EQ(::stat((prefix + "/lib/libvornex_packet.a").c_str(), &st), 0);
  EXPECT_EQ(::stat((prefix + "/lib/pkgconfig/vornex.pc").c_str(), &st), 0);
  std::set<std::string> package = files_under(prefix + "/lib/cmake/vornex");
  for (const char* name : {"vornexConfig.cmake", "vornexConfigVersion.cmake", "vornexTargets.cmake"}) {
    EXPECT_EQ(package.count(name), 1u) << name;
  }
}

// A shell command run with the installed prefix's pkg-config file found first.
ChildResult run_shell(const std::string& prefix, const std::string& command, const std::string& cwd = ".") {
  // The command goes through a shell so that tests can use pipes and $(pkg-config ...). The prefix
  // is put into PKG_CONFIG_PATH, which pkg-config searches before its default directories.
  ChildRun run;
  run.argv = {"/bin/sh", "-c", command};
  run.cwd = cwd;
  run.extra_env = {{"PKG_CONFIG_PATH", prefix + "/lib/pkgconfig"}};
  return run_child(run);
}

bool have_pkg_config() { return run_shell("/", "command -v pkg-config").exit_status == 0; }

// Warnings are errors here, so a header that merely warns in strict C99 fails the build.
const std::string STRICT_C = "cc -std=c99 -Wall -Wextra -Wpedantic -Werror";

// Each header compiles alone with nothing on the include path but the installed prefix: the C
// header as C99 and as C++17, the C++ headers as C++17, the oldest C++ they promise.
TEST(Install, EachInstalledHeaderCompilesAloneAgainstThePrefix) {
  std::string prefix = install_into_temp_prefix();
  for (const auto& [name, dir] : INSTALLED_HEADERS) {
    // The source is a single #include line piped into the compiler. The exit status of a pipeline
    // is that of its last command, so the result is the compiler's and not printf's.
    std::string include = "printf '#include <vornex/" + name + ">\\n' | ";
    std::string flags = " -fsyntax-only -Wall -Wextra -Wpedantic -Werror -I'" + prefix + "/include' -";
    // The source arrives on standard input and has no file extension, so -x must name the
    // language.
    ChildResult r = run_shell(prefix, include + "'" VORNEX_CXX_COMPILER "' -std=c++17 -x c++" + flags);
    EXPECT_EQ(r.exit_status, 0) << name << " as C++17:\n" << r.err;
    if (name == "vornex.h") {
      r = run_shell(prefix, include + STRICT_C + " -x c" + flags);
      EXPECT_EQ(r.exit_status, 0) << name << " as C99:\n" << r.err;
    }
  }
}

// A program outside the project, in C, finds the installed package and reads a packet with it.
class InstalledExample : public testing::Test {
 protected:
  // Runs once before the first test of the suite, because installing, configuring and building for
  // each test would be slow. A failure here does not keep the tests from starting, so the outcome
  // is stored in built_ and each test asserts it first.
  static void SetUpTestSuite() {
    prefix_ = new std::string(install_into_temp_prefix());
    build_ = new std::string(make_temp_dir());
    ChildResult r = run_cmake({"-S", VORNEX_SOURCE_DIR "/sdk-example", "-B", *build_, "-DCMAKE_PREFIX_PATH=" + *prefix_,
                               "-DCMAKE_C_FLAGS=-Wall -Wextra -Wpedantic -Werror"});
    configured_ = r.exit_status == 0;
    EXPECT_TRUE(configured_) << r.out << r.err;
    // Attempted even after a failed configure; the build then fails too and built_ stays false.
    r = run_cmake({"--build", *build_});
    built_ = r.exit_status == 0;
    EXPECT_TRUE(built_) << r.out << r.err;
  }
  static void TearDownTestSuite() {
    delete prefix_;
    delete build_;
  }

  // Writes the packet to a fresh file and runs the built `subjects` program on it.
  ChildResult subjects_of(const std::string& packet) {
    std::string path = make_temp_dir() + "/IN.PKT";
    std::ofstream(path, std::ios::binary) << packet;
    ChildRun run;
    run.argv = {*build_ + "/subjects", path};
    ChildResult r = run_child(run);
    // Drops everything up to the first colon. When there is none, find returns npos, and npos + 1
    // wraps to 0, so an empty or colon-free text is kept whole.
    r.err = r.err.substr(r.err.find(':') + 1);  // without the temporary path
    return r;
  }

  static std::string* prefix_;
  static std::string* build_;
  static bool configured_, built_;
};

// Static members need a definition outside the class. They start out as null and false, so a suite
// whose setup broke off early reads as not built.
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
  // 24581 bytes: three full blocks of 8192 and 5 bytes more, so the text ends partway into a
  // fourth.
  long_text.text = std::string(3 * 8192 + 5, 't');
  Message grunged;
  grunged.date = "not a date";
  grunged.subject = std::string(80, 'S');  // no NUL in its 72 bytes: shown as 71
  std::string packet = PacketBuilder().two_plus().message(first).message(long_text).message(grunged).end().bytes();
  ChildResult r = subjects_of(packet);
  // The malformed date and the unterminated subject of the last message do not make the program
  // fail: the packet still reaches its end mark.
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.out, "Re: tosser test\nLonger than a chunk\n" + std::string(71, 'S') + "\n");
  EXPECT_EQ(r.err, "");
}

TEST_F(InstalledExample, SaysHowADamagedPacketEnded) {
  ASSERT_TRUE(built_);
  Message m;
  m.subject = "Before the cut";
  std::string whole = PacketBuilder().message(m).message(m).end().bytes();
  // Cutting the last two bytes removes just the end mark. Both messages are whole and their
  // subjects are printed before the early end is noticed.
  ChildResult r = subjects_of(whole.substr(0, whole.size() - 2));
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.out, "Before the cut\nBefore the cut\n");
  EXPECT_EQ(r.err, " the packet ends early: unexpected end\n");

  // Twenty bytes cannot hold the 58-byte header, so nothing is printed and the reason is a
  // different one.
  r = subjects_of(std::string(20, 'x'));
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, " the packet ends early: short file\n");
}

TEST_F(InstalledExample, WritesAPacketThatReadsBack) {
  ASSERT_TRUE(built_);
  std::string dir = make_temp_dir();
  ChildRun run;
  // The words after the script become $0, $1 and $2: the writer, the packet file and the reader.
  // Passed this way, the paths need no quoting inside the script. The reader runs only if the
  // writer succeeds.
  run.argv = {"/bin/sh", "-c", "\"$0\" 'Made by the writer' > \"$1\" && \"$2\" \"$1\"", *build_ + "/make_packet",
              dir + "/OUT.PKT", *build_ + "/subjects"};
  ChildResult r = run_child(run);
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.out, "Made by the writer\n");
  EXPECT_EQ(r.err, "");

  // The field has 72 bytes and one is kept for the closing NUL, so 72 characters are one too many
  // and the writer refuses them instead of cutting them.
  run.argv = {*build_ + "/make_packet", std::string(72, 'S')};
  r = run_child(run);
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.err, "make_packet: subject: is 72 bytes, longer than the 71 its field holds\n");
}

// The second example reads packets one after another, with their subjects in UTF-8, the typed
// lines of their texts and the problems the checks find.
TEST_F(InstalledExample, InspectShowsLinesCharsetsAndProblemsOfEachPacket) {
  ASSERT_TRUE(built_);
  Message russian;
  russian.subject = "\x8f\xe0\xa8\xa2\xa5\xe2";  // in CP866
  // The literal is split after \x01 because a hexadecimal escape takes in every hex digit that
  // follows, and the C of CHRS is one. The M of MSGID is not, so that escape needs no split.
  russian.text = "AREA:RU.TEST\r\x01" "CHRS: CP866 2\r\x01MSGID: 2:5020/1 bad\rText\rSEEN-BY: 5020/1\r";
  std::string first = PacketBuilder().two_plus().year(2024).header16(8, 1).message(russian).end().bytes();
  std::string second = PacketBuilder().two_plus().year(2024).header16(8, 2).message(Message{}).end().bytes();
  std::string path = make_temp_dir() + "/IN.PKT";
  // Four stray bytes between the packets make the reader look for the next header, which starts at
  // first.size() + 4.
  std::ofstream(path, std::ios::binary) << first << "junk" << second;
  ChildRun run;
  run.argv = {*build_ + "/lines_and_problems", path};
  ChildResult r = run_child(run);
  EXPECT_EQ(r.exit_status, 1) << "the junk is an error";
  const std::string at_second = std::to_string(first.size() + 4);
  // Offsets count from the start of the file. Each packet ends at its size minus 2, where its end
  // mark begins. The type is looked for 18 bytes into a header, so the error for the junk is
  // placed at first.size() + 18; that is 14 bytes into the second packet, where the value found is
  // 0. The bad MSGID is reported before its own line is printed.
  EXPECT_EQ(r.out,
            "packet at 0\n"
            "  FSC-0039, from 0:0/0.0 to 0:0/0.0\n"
            "  message 1, in CP866\n"
            "    subject: \xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82\n"
            "    area: RU.TEST\n"
            "    kludge CHRS: CP866 2\n"
            "  142: warning: message 1: MSGID \"2:5020/1 bad\" is not an address and an 8-digit hexadecimal serial "
            "[msgid-malformed]\n"
            "    kludge MSGID: 2:5020/1 bad\n"
            "    seen-by: 5020/1\n"
            "  end at " + std::to_string(first.size() - 2) + ": terminator, 1 message\n"
            "  " + std::to_string(first.size() + 18) + ": error: packet type 0, not 2: not a type-2 packet [not-a-packet]\n" +
            std::to_string(first.size()) + ": 4 bytes that are no packet passed over\n"
            "packet at " + at_second + "\n"
            "  FSC-0039, from 0:0/0.0 to 0:0/0.0\n"
            "  message 1, in CP437\n"
            "    subject: Hello\n"
            "  end at " + std::to_string(first.size() + 4 + second.size() - 2) + ": terminator, 1 message\n");
  EXPECT_EQ(r.err, "");
}

// Plain cc and pkg-config build a C program with the installed library, and a shared object
// that links the static library into itself.
class PkgConfig : public testing::Test {
 protected:
  // A skip in SetUp also keeps the test body from running, so the tests can rely on prefix_ and
  // dir_ being set.
  void SetUp() override {
    if (!have_pkg_config()) GTEST_SKIP() << "pkg-config is not installed";
    prefix_ = install_into_temp_prefix();
    dir_ = make_temp_dir();
  }
  // Runs in dir_, which lets the commands use bare file names for what they build and read.
  ChildResult shell(const std::string& command) { return run_shell(prefix_, command, dir_); }

  std::string prefix_, dir_;
};

TEST_F(PkgConfig, IsAllAPlainCCompilerNeedsToBuildAProgram) {
  // The libraries follow the source file because a linker takes from a static archive what earlier
  // inputs still need. The quotes hold paths with spaces together.
  ChildResult r = shell(STRICT_C + " -o lines_and_problems $(pkg-config --cflags vornex) '" VORNEX_SOURCE_DIR
                        "/sdk-example/lines_and_problems.c' $(pkg-config --libs vornex)");
  ASSERT_EQ(r.exit_status, 0) << r.err;
  std::ofstream(dir_ + "/IN.PKT", std::ios::binary) << PacketBuilder().message(Message{}).end().bytes();
  r = shell("./lines_and_problems IN.PKT");
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_NE(r.out.find("    subject: Hello\n"), std::string::npos) << r.out;
  // The version in the installed package file must equal the one the build was configured with;
  // the newline is pkg-config's own.
  EXPECT_EQ(shell("pkg-config --modversion vornex").out, VORNEX_VERSION "\n");
}

TEST_F(PkgConfig, LinksTheStaticLibraryIntoASharedObject) {
  const std::string fixture = VORNEX_SOURCE_DIR "/tests/driver/shared_object/";
  // A shared object may normally be linked with symbols left open, so --no-undefined is what
  // proves that the library's code went into it. That in turn needs the archive to be compiled as
  // position-independent code. The main program is then linked with an rpath to dir_, so the
  // loader finds libmessages.so there.
  ChildResult r = shell(STRICT_C + " -shared -fPIC -Wl,--no-undefined -o libmessages.so $(pkg-config --cflags vornex) '" +
                        fixture + "messages.c' $(pkg-config --libs vornex)");
  ASSERT_EQ(r.exit_status, 0) << r.err;
  // Only a sanitizer's runtime, in a build with them, is needed beside the shared object.
  r = shell(STRICT_C + " -o messages '" + fixture + "main.c' -L. -lmessages -Wl,-rpath,'" + dir_ +
            "' $(pkg-config --libs-only-other vornex)");
  ASSERT_EQ(r.exit_status, 0) << r.err;
  std::ofstream(dir_ + "/IN.PKT", std::ios::binary) << PacketBuilder().message({}).message({}).end().bytes();
  // The packet comes on standard input, and the number printed is that of its two messages.
  r = shell("./messages < IN.PKT");
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.out, "2\n");
}

TEST(Install, ManualPageRendersWithoutWarnings) {
  ChildRun run;
  // The page is passed as $0 and opened by path with -l, so an installed copy cannot be shown in
  // its place.
  run.argv = {"/bin/sh", "-c", "man --warnings -l \"$0\"", MANUAL};
  // A fixed width and locale keep the rendering from depending on the terminal or settings of
  // whoever runs the test.
  run.extra_env = {{"MANWIDTH", "80"}, {"LC_ALL", "C.UTF-8"}};
  ChildResult r = run_child(run);
  EXPECT_EQ(r.exit_status, 0);
  // Formatting warnings go to standard error, so an exit status of 0 would not be enough.
  EXPECT_EQ(r.err, "");
  for (const char* section : {"NAME", "SYNOPSIS", "DESCRIPTION", "KEYS", "COLOURS", "FILES", "ENVIRONMENT",
                              "EXIT STATUS", "EXAMPLES", "BUGS"}) {
    // The line breaks around the name demand a heading at the left margin on a line of its own;
    // the same word in running text does not count.
    EXPECT_NE(r.out.find(std::string("\n") + section + "\n"), std::string::npos) << section;
  }
}

}  // namespace

}  // namespace vornex
