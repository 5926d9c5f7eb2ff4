// The test programs' main: GoogleTest, plus a note of why each skipped test was skipped.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace {

// ctest shows a skipped test only as "(Skipped)"; the reasons written here are printed after
// the run by the command ctest runs then (see tests/CMakeLists.txt).
class SkipReasons : public testing::EmptyTestEventListener {
  // Kept from the start: asking the UnitTest for it here would wait on its own lock.
  void OnTestStart(const testing::TestInfo& test) override { test_ = &test; }
  void OnTestEnd(const testing::TestInfo&) override { test_ = nullptr; }
  void OnTestPartResult(const testing::TestPartResult& result) override {
    if (!result.skipped() || test_ == nullptr) return;
    std::string name = std::string(test_->test_suite_name()) + "." + test_->name();
    std::string file = name;
    for (char& c : file) {
      if (c == '/') c = '_';
    }
    std::string reason = result.message();
    while (!reason.empty() && reason.back() == '\n') reason.pop_back();
    std::ofstream(std::string(VORNEX_SKIP_DIR) + "/" + file) << name << ": " << reason << "\n";
  }

  const testing::TestInfo* test_ = nullptr;
};

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  testing::UnitTest::GetInstance()->listeners().Append(new SkipReasons);
  return RUN_ALL_TESTS();
}
