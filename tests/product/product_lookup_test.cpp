// Product lookup: finding FTSCPROD.LST along PATH, reading its lines, and the product line printed.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "console/attributes.h"
#include "console/console_state.h"
#include "product/product_lookup.h"
#include "report/header_display.h"
#include "report_harness.h"

namespace vornex {

namespace {

namespace fs = std::filesystem;

// These tests put FTSCPROD.LST files into temporary directories, point PATH and the current
// directory at them, and compare the exact text that show_product prints. Most go through lookup
// or show, which start from an empty ProductList at each call, so a test sees only the files it
// set up. The tests near the end hold one ProductList over several calls instead, to check what is
// kept between packets. The expected text begins with "\r\n" and ends in either the revision or
// the path that could not be opened.
class ProductTest : public ::testing::Test {
 protected:
  void SetUp() override { reset_plain_report(); }

  // The list object lives for this one call, so nothing read earlier can answer. A test of what is
  // remembered between calls has to hold its own ProductList.
  std::string show(uint16_t code, uint16_t revision) {
    return capture_report([&] { ProductList products; show_product(products, code, revision); });
  }
  // The line printed for `code` with `list` as the only list, reached through PATH.
  std::string lookup(const std::string& list, uint16_t code, uint16_t revision = 5) {
    // The file must be in place before show runs, because the lookup reads it during that call.
    lists_.write("FTSCPROD.LST", list);
    ScopedEnv path("PATH", lists_.path().c_str());
    return show(code, revision);
  }

  TempDir lists_;
};

// With PATH unset and no list here, a code that needed the list would print "Couldn't open
// FTSCPROD.LST". The product line therefore shows that code 0 is answered before any search.
TEST_F(ProductTest, CodeZeroNeedsNoList) {
  ScopedEnv path("PATH", nullptr);
  TempDir empty;
  ScopedCwd cwd(empty.path());
  EXPECT_EQ(show(0, 7), "\r\nFido <tm> or an unregistered product rev 7");
}

// A search that finds nothing in a set PATH is not an open failure: the product is merely unknown.
TEST_F(ProductTest, ListNotAlongPath) {
  TempDir empty;
  ScopedEnv path("PATH", empty.path().c_str());
  EXPECT_EQ(show(0x1A, 3), "\r\nUnknown product rev 3");
}

// An unset PATH is the one case here in which the current directory counts.
TEST_F(ProductTest, PathUnsetUsesTheListInTheCurrentDirectory) {
  TempDir cwd_dir;
  cwd_dir.write("FTSCPROD.LST", "1A Here\n");
  ScopedCwd cwd(cwd_dir.path());
  ScopedEnv path("PATH", nullptr);
  EXPECT_EQ(show(0x1A, 3), "\r\nHere rev 3");
}

TEST_F(ProductTest, PathUnsetAndNoListInTheCurrentDirectory) {
  TempDir cwd_dir;
  ScopedCwd cwd(cwd_dir.path());
  ScopedEnv path("PATH", nullptr);
  // Starts from another attribute, so the check below can't pass on a value left over from before
  // the call.
  console_state.cur_attr = ATTR_MSGHDR;
  EXPECT_EQ(show(0x1A, 3), "\r\nCouldn't open FTSCPROD.LST");
  EXPECT_EQ(console_state.cur_attr, ATTR_PKTINFO);
}

// The same list in the current directory that serves when PATH is unset must have no effect once
// PATH is set, even though PATH leads to no list.
TEST_F(ProductTest, PathSetIgnoresTheCurrentDirectory) {
  TempDir cwd_dir;
  cwd_dir.write("FTSCPROD.LST", "1A Here\n");
  ScopedCwd cwd(cwd_dir.path());
  TempDir empty;
  ScopedEnv path("PATH", empty.path().c_str());
  EXPECT_EQ(show(0x1A, 3), "\r\nUnknown product rev 3");
}

TEST_F(ProductTest, EmptyPathEntriesAreNotTheCurrentDirectory) {
  TempDir cwd_dir;
  cwd_dir.write("FTSCPROD.LST", "1A Here\n");
  ScopedCwd cwd(cwd_dir.path());
  // The value "" is a PATH that is set but empty, which differs from an unset one: it must not
  // fall back to the list in the current directory.
  for (const char* value : {"", ":", "::"}) {
    ScopedEnv path("PATH", value);
    EXPECT_EQ(show(0x1A, 3), "\r\nUnknown product rev 3") << "PATH=\"" << value << "\"";
  }
}

// The search accepts any entry with the right name, so a directory is picked and only opening it
// fails. The message then carries the full path found, not the bare file name.
TEST_F(ProductTest, DirectoryNamedLikeTheListFailsAtTheOpen) {
  TempDir dir;
  dir.mkdir("FTSCPROD.LST");
  ScopedEnv path("PATH", dir.path().c_str());
  EXPECT_EQ(show(0x1A, 3), "\r\nCouldn't open " + dir.path() + "/FTSCPROD.LST");
  EXPECT_EQ(console_state.cur_attr, ATTR_PKTINFO);
}

TEST_F(ProductTest, PathEntriesAreJoinedWithOneSlash) {
  // A directory in place of the list makes the open fail, and the message shows the path built.
  TempDir a;
  a.mkdir("FTSCPROD.LST");
  // Joining this entry with a further slash would show up as "//" in the message.
  std::string with_slash = a.path() + "/";
  ScopedEnv path("PATH", with_slash.c_str());
  EXPECT_EQ(show(0x1A, 3), "\r\nCouldn't open " + a.path() + "/FTSCPROD.LST");
}

TEST_F(ProductTest, PathIsSearchedInOrderSkippingEmptyEntriesAndMisses) {
  TempDir miss, first, second;
  first.write("FTSCPROD.LST", "1A First\n");
  second.write("FTSCPROD.LST", "1A Second\n");
  // The entries are two empty ones, a directory without a list, another empty one, the two lists
  // and a trailing empty one. The answer must come from the first directory that holds a list, not
  // from the last.
  std::string value = "::" + miss.path() + "::" + first.path() + ":" + second.path() + ":";
  ScopedEnv path("PATH", value.c_str());
  EXPECT_EQ(show(0x1A, 3), "\r\nFirst rev 3");
}

TEST_F(ProductTest, LongPathEntryIsUsedWhole) {
  TempDir base;
  // Three names of 60 characters and two slashes make 182 characters, so the entry passes 128
  // however short the temporary directory's own path is.
  std::string sub = std::string(60, 'a') + "/" + std::string(60, 'b') + "/" + std::string(60, 'c');
  base.write(sub + "/FTSCPROD.LST", "1A Deep\n");
  // Its first 128 characters name a directory too, holding a list that must not be used.
  std::string entry = base / sub;
  ASSERT_GT(entry.size(), 128u);
  std::string cut = entry.substr(0, 128);
  // The cut may fall right after a slash; it is dropped because the file name below is added with
  // its own.
  if (cut.back() == '/') cut.pop_back();
  fs::create_directories(cut);
  std::ofstream(cut + "/FTSCPROD.LST") << "1A Cut\n";
  ScopedEnv path("PATH", entry.c_str());
  EXPECT_EQ(show(0x1A, 3), "\r\nDeep rev 3");
}

// The code is the one looked up, not the one in the list. The revision is lookup's default, hence
// "rev 5" in each expected line; the description is printed when a case fails.
struct LineCase {
  const char* what;
  std::string list;
  uint16_t code;
  std::string expected;
};

// ProductTest already derives from ::testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would add a second Test base.
class ListLineTest : public ProductTest, public ::testing::WithParamInterface<LineCase> {};

TEST_P(ListLineTest, ProductLine) {
  const LineCase& c = GetParam();
  EXPECT_EQ(lookup(c.list, c.code), c.expected) << c.what;
}

// Long lines are read in pieces of 131 characters. "FF " and this padding make exactly 131, so
// what follows starts a new piece and is parsed like a line; after "1A " the padding fills the
// piece and "tail" is lost from the name.
const std::string PAD128(128, 'x');

INSTANTIATE_TEST_SUITE_P(
    Lines, ListLineTest,
    ::testing::Values(
        LineCase{"first match wins", "1A First\n1A Second\n", 0x1A, "\r\nFirst rev 5"},
        LineCase{"comment lines are skipped", ";1A Comment\n;\n1A Real\n", 0x1A, "\r\nReal rev 5"},
        LineCase{"a blank before ';' is no comment but holds no code", " ;1A Nope\n1A Real\n", 0x1A,
                 "\r\nReal rev 5"},
        LineCase{"leading blanks before the code are skipped", " \t1A Spaced\n", 0x1A, "\r\nSpaced rev 5"},
        LineCase{"codes compare on 16 bits", "10041 Big\n", 0x41, "\r\nBig rev 5"},
        LineCase{"-1 is FFFF", "-1 Minus\n", 0xFFFF, "\r\nMinus rev 5"},
        LineCase{"a 32-bit code keeps its low word", "12345678 Wide\n", 0x5678, "\r\nWide rev 5"},
        LineCase{"0x prefix", "0x1a Hex\n", 0x1A, "\r\nHex rev 5"},
        LineCase{"0X prefix and upper case", "0X1A Hex\n", 0x1A, "\r\nHex rev 5"},
        LineCase{"upper-case digits", "1A Upper\n", 0x1A, "\r\nUpper rev 5"},
        LineCase{"lower-case digits", "1a Lower\n", 0x1A, "\r\nLower rev 5"},
        LineCase{"plus sign", "+1A Plus\n", 0x1A, "\r\nPlus rev 5"},
        LineCase{"leading zeros", "001A Zeros\n", 0x1A, "\r\nZeros rev 5"},
        LineCase{"a different code does not match", "1B Other\n", 0x1A, "\r\nUnknown product rev 5"},
        LineCase{"empty list", "", 0x1A, "\r\nUnknown product rev 5"},
        LineCase{"code at the very end of the file", "AF FastEcho\n1A", 0x1A, "\r\n??? rev 5"},
        LineCase{"line end as the separator gives an empty name", "1A\n", 0x1A, "\r\n rev 5"},
        LineCase{"CR as the separator, LF stripped", "1A\r\n", 0x1A, "\r\n rev 5"},
        LineCase{"two blanks: the name begins with one", "1A  Name\n", 0x1A, "\r\n Name rev 5"},
        LineCase{"any one character separates", "1A,Name,OS\n", 0x1A, "\r\nName,OS rev 5"},
        LineCase{"a tab separates", "1A\tTabbed\n", 0x1A, "\r\nTabbed rev 5"},
        LineCase{"a non-digit letter separates", "1AGName\n", 0x1A, "\r\nName rev 5"},
        LineCase{"trailing blanks are kept", "1A Name  \n", 0x1A, "\r\nName   rev 5"},
        LineCase{"every CR and LF at the end is stripped", "1A Name\r\r\r\n", 0x1A, "\r\nName rev 5"},
        LineCase{"CR LF list", "1B Other\r\n1A Name\r\n", 0x1A, "\r\nName rev 5"},
        LineCase{"a later piece of a long line is read like a line", "FF " + PAD128 + "1A Piece\n",
                 0x1A, "\r\nPiece rev 5"},
        LineCase{"a later piece that begins with ';' is skipped",
                 "FF " + PAD128 + ";1A No\n1A Yes\n", 0x1A, "\r\nYes rev 5"},
        LineCase{"a long line cut right after its code", std::string(129, ' ') + "1AName\n", 0x1A,
                 "\r\n??? rev 5"},
        LineCase{"a long name is cut at 131 characters", "1A " + PAD128 + "tail\n", 0x1A,
                 "\r\n" + PAD128 + " rev 5"}), CaseName());

// 12802 is 0x3202: the revision prints as one decimal number, not as two bytes, up to the 16-bit
// maximum.
TEST_F(ProductTest, RevisionIsPrintedWhole) {
  EXPECT_EQ(lookup("1234 TwoPlus\n", 0x1234, 12802), "\r\nTwoPlus rev 12802");
  EXPECT_EQ(lookup("1234 TwoPlus\n", 0x1234, 65535), "\r\nTwoPlus rev 65535");
}

struct RealListCase {
  const char* file;
  uint16_t code;
  std::string expected;
};

class RealListTest : public ProductTest, public ::testing::WithParamInterface<RealListCase> {};

TEST_P(RealListTest, KnownCodeResolves) {
  const RealListCase& c = GetParam();
  std::string corpus = corpus_dir();
  // GTEST_SKIP returns from the test, so the file is read only when the corpus is there.
  if (corpus.empty()) GTEST_SKIP() << "no ../shared/corpus in this clone";
  EXPECT_EQ(lookup(read_file(corpus + "/ftscprod/" + c.file), c.code, 1), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Corpus, RealListTest,
    ::testing::Values(
        RealListCase{"ifmail-lks_ftscprod.048", 0xAF,
                     "\r\nFastEcho,MS-DOS,Packer,Tobias Burchhardt,2:245/39 rev 1"},
        RealListCase{"ifmail-lks_ftscprod.048", 0xFE, "\r\nReserved rev 1"},
        RealListCase{"ifmail-lks_ftscprod.048", 0x07, "\r\nWPL Library,Amiga,Mailer,Russell McOrmand,1:163/109 rev 1"},
        RealListCase{"debian-ifmail_ftscprod.090", 0xAF,
                     "\r\nFastEcho,MS-DOS,Packer,Tobias_Burchhardt,2:245/39 rev 1"},
        RealListCase{"debian-ifmail_ftscprod.090", 0x05, "\r\nOpus,MS-DOS,Packer/mailer,Doug_Boone,1:124/4227 rev 1"},
        RealListCase{"ftnd_ftscprod.010", 0x01FF,
                     "\r\nBBBS,MSDOS/OS2/NT/Amiga/Unix,Mailer/Packer,Kim_Heino,2:22/222,19980216 rev 1"},
        RealListCase{"ftnd_ftscprod.010", 0x00FE,
                     "\r\nNo_product_id_allocated,Any,Packer,No_Author,3:3/20 rev 1"},
        RealListCase{"vk3heg_FTSCPROD.020", 0x1FFF, "\r\nCyberBBS,Linux,Packer,Chad_Adams,1:19/40,20240321 rev 1"},
        RealListCase{"vk3heg_FTSCPROD.020", 0xAB8D,
                     "\r\nClrgHouz,Linux,Mailer/Packer,Deon_George,3:633/509,20231002 rev 1"}),
    [](const auto& test) {
      // The same file appears with several codes, and test names must be unique, so the code is
      // appended: 0xAF gives "_Code00AF".
      char code[16];
      std::snprintf(code, sizeof code, "_Code%04X", test.param.code);
      return test_name_of(test.param.file) + code;
    });

}  // namespace

namespace {

TEST_F(ProductTest, TheListIsReadOnceAndKeptForTheRun) {
  lists_.write("FTSCPROD.LST", "1A,First Name\n");
  ScopedEnv path("PATH", lists_.path().c_str());
  ProductList list;
  // A packet with code 0 looks for no list; the first that names a product reads it.
  EXPECT_EQ(capture_report([&] { show_product(list, 0, 1); }), "\r\nFido <tm> or an unregistered product rev 1");
  // If the call with code 0 had read the list, the next line would print "First Name".
  lists_.write("FTSCPROD.LST", "1A,Second Name\n");
  EXPECT_EQ(capture_report([&] { show_product(list, 0x1A, 2); }), "\r\nSecond Name rev 2");
  // With the file gone, a new search would print "Unknown product", so the name printed next can
  // only come from the kept list.
  fs::remove(lists_ / "FTSCPROD.LST");
  EXPECT_EQ(capture_report([&] { show_product(list, 0x1A, 3); }), "\r\nSecond Name rev 3");
  EXPECT_EQ(capture_report([&] { show_product(list, 0x1B, 3); }), "\r\nUnknown product rev 3");
}

TEST_F(ProductTest, AListThatCannotBeOpenedIsNamedAtEveryPacket) {
  lists_.mkdir("FTSCPROD.LST");
  ScopedEnv path("PATH", lists_.path().c_str());
  ProductList list;
  std::string expected = "\r\nCouldn't open " + (lists_ / "FTSCPROD.LST");
  EXPECT_EQ(capture_report([&] { show_product(list, 0x1A, 2); }), expected);
  // Searching again would now find nothing and print "Unknown product rev 2"; the same message as
  // before shows that the failure is remembered too.
  fs::remove(lists_ / "FTSCPROD.LST");
  EXPECT_EQ(capture_report([&] { show_product(list, 0x1A, 2); }), expected);
}

}  // namespace

namespace {

// The views read a CSV line's fields; the report keeps the whole rest of the line.
TEST(ProductFields, TheCsvFormGivesNameOsAndType) {
  // An absent field is nullopt, while a present but empty one is "": the entry ",," has three
  // empty fields, and the empty entry has an empty name and nothing else.
  struct Case {
    std::string entry, name;
    std::optional<std::string> os, type;
  };
  const Case cases[] = {
      {"Harbour Mail", "Harbour Mail", std::nullopt, std::nullopt},
      {"D'Bridge,MS-DOS,Packer/mailer,Nick Andre,1:1/130,20110725", "D'Bridge", "MS-DOS", "Packer/mailer"},
      {"Fido,MS-DOS,Packer/mailer", "Fido", "MS-DOS", "Packer/mailer"},
      {"Name,OS", "Name", "OS", std::nullopt},
      {",,", "", "", ""},
      {"", "", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    ProductFields f = product_fields(c.entry);
    EXPECT_EQ(f.name, c.name) << c.entry;
    EXPECT_EQ(f.os, c.os) << c.entry;
    EXPECT_EQ(f.type, c.type) << c.entry;
  }
}

// The comma after 001A is the separator and is dropped; the later commas belong to the printed
// name.
TEST_F(ProductTest, TheReportKeepsTheWholeRestOfACsvLine) {
  lists_.write("FTSCPROD.LST", "001A,D'Bridge,MS-DOS,Packer/mailer,Nick Andre,1:1/130\n");
  ScopedEnv path("PATH", lists_.path().c_str());
  ProductList list;
  EXPECT_EQ(capture_report([&] { show_product(list, 0x1A, 2); }), "\r\nD'Bridge,MS-DOS,Packer/mailer,Nick Andre,1:1/130 rev 2");
}

}  // namespace

}  // namespace vornex
