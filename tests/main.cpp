// Test entry. Natively every test runs on a fresh stand-in machine in a host
// folder of its own; under Wine the tests share the build folder's prefix.
#include <gtest/gtest.h>

#include "tests/calls.h"

namespace {

// Every test starts with the platform's calls as they are, through the
// tests' wrappers, and no fault left from the one before.
class CallTable : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override {
    calls::ClearFaults();
    calls::ResetCounts();
  }
  void OnTestEnd(const ::testing::TestInfo&) override { calls::ClearFaults(); }
};

}  // namespace

#ifndef _WIN32
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/standin/control.h"

namespace {

class FreshMachine : public ::testing::EmptyTestEventListener {
 public:
  explicit FreshMachine(std::string base) : base_(std::move(base)) {}
  void OnTestStart(const ::testing::TestInfo&) override {
    dir_ = base_ + "/m" + std::to_string(++count_);
    if (!standin::CreateMachine(dir_)) {
      fprintf(stderr, "cannot make a stand-in machine in %s\n", dir_.c_str());
      abort();
    }
  }
  void OnTestEnd(const ::testing::TestInfo& info) override {
    standin::SetTickOffset(0);
    std::error_code ec;
    if (info.result()->Passed()) std::filesystem::remove_all(dir_, ec);
  }
  void OnTestProgramEnd(const ::testing::UnitTest& unit) override {
    std::error_code ec;
    if (unit.Passed()) std::filesystem::remove_all(base_, ec);
  }

 private:
  std::string base_;
  std::string dir_;
  int count_ = 0;
};

}  // namespace
#endif

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  calls::InstallWrappers();
  ::testing::UnitTest::GetInstance()->listeners().Append(new CallTable);
#ifndef _WIN32
  const char* tmp = getenv("TMPDIR");
  std::string base =
      std::string(tmp && *tmp ? tmp : "/tmp") + "/norvek-machines-" + std::to_string(getpid());
  ::testing::UnitTest::GetInstance()->listeners().Append(new FreshMachine(base));
#endif
  return RUN_ALL_TESTS();
}
