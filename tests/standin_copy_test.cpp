// CopyFilesTo on the stand-in, where copies and listings can be made to fail
// and the shell can be made to lose its folders.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/standin/control.h"
#include "setuplib/setuplib.h"
#include "tests/support.h"

using support::Exists;
using support::List;
using support::MakeDirs;
using support::ReadFile;
using support::Scratch;
using support::WriteFile;

namespace {

using Names = std::vector<std::string>;

// Relative paths of the plain files below dir.
void FilesBelow(const std::string& dir, const std::string& rel, Names* out) {
  for (const std::string& name : List(dir)) {
    const std::string path = dir + "\\" + name;
    const std::string key = rel.empty() ? name : rel + "\\" + name;
    if (GetFileAttributesA(path.c_str()) & FILE_ATTRIBUTE_DIRECTORY) {
      FilesBelow(path, key, out);
    } else {
      out->push_back(key);
    }
  }
}

Names FilesBelow(const std::string& dir) {
  Names out;
  FilesBelow(dir, "", &out);
  return out;
}

class StandinCopy : public ::testing::Test {
 protected:
  void SetUp() override {
    src_ = Scratch() + "\\src";
    MakeDirs(Scratch(), "src\\one");
    MakeDirs(Scratch(), "src\\two");
    for (const char* name : {"a.dll", "b.dll", "c.dll", "one\\x.dll", "two\\y.dll"}) {
      WriteFile(src_ + "\\" + name, name);
    }
  }
  std::string src_;
};

TEST_F(StandinCopy, CopyFailingMidwayInEachMode) {
  struct Case {
    const char* what;
    unsigned mode;
    std::vector<const char*> list;
    unsigned nth;  // which copy fails
    unsigned result;
    size_t copied;
  };
  const Case cases[] = {
      {"listed", COPY_LISTED, {"a.dll", "b.dll", "c.dll"}, 2, ERR_COPY_FAILED, 2},
      {"listed, then missing",
       COPY_LISTED,
       {"a.dll", "b.dll", "no.dll"},
       1,
       ERR_COPY_SOURCE_MISSING,
       1},
      {"patterns", COPY_PATTERNS, {"*.dll"}, 2, ERR_COPY_FAILED, 2},
      {"patterns, then no match", COPY_PATTERNS, {"*.dll", "*.zzz"}, 2, ERR_COPY_SOURCE_MISSING, 2},
      {"no match, then patterns", COPY_PATTERNS, {"*.zzz", "*.dll"}, 3, ERR_COPY_FAILED, 2},
      {"all files", COPY_ALL_FILES, {}, 2, ERR_COPY_FAILED, 2},
      // Three plain files first, then one file in each of two sub-folders.
      {"tree, plain-file pass", COPY_TREE, {}, 2, ERR_COPY_FAILED, 4},
      {"tree, first sub-folder", COPY_TREE, {}, 4, ERR_COPY_FAILED, 4},
      {"tree, last sub-folder", COPY_TREE, {}, 5, ERR_COPY_FAILED, 4},
  };
  int i = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string dest = Scratch() + "\\dst" + std::to_string(i++);
    std::vector<const char*> list = c.list;
    list.push_back(nullptr);
    // Each copy opens its source, then makes its target: fail the nth target.
    standin::InjectFault(standin::Svc::CreateFileA, 2 * c.nth,
                         static_cast<long long>(reinterpret_cast<intptr_t>(INVALID_HANDLE_VALUE)),
                         ERROR_ACCESS_DENIED);
    EXPECT_EQ(CopyFilesTo(0, dest.c_str(), src_.c_str(), list.data(), c.mode), c.result);
    standin::ClearFaults();
    EXPECT_EQ(FilesBelow(dest).size(), c.copied);
    EXPECT_EQ(standin::OpenListings(), 0);
  }
}

TEST_F(StandinCopy, ListingThatCannotBeOpened) {
  struct Case {
    const char* what;
    unsigned mode;
    std::vector<const char*> list;
    unsigned nth;  // which FindFirstFileA call fails
    unsigned result;
    size_t copied;
  };
  const Case cases[] = {
      {"patterns", COPY_PATTERNS, {"a*", "b*"}, 1, ERR_COPY_SOURCE_MISSING, 1},
      {"all files", COPY_ALL_FILES, {}, 1, ERR_COPY_NOTHING, 0},
      // One listing a folder: the source's, then one, then two.
      {"tree, its own listing", COPY_TREE, {}, 1, ERR_COPY_NOTHING, 0},
      {"tree, first sub-folder", COPY_TREE, {}, 2, ERR_COPY_NOTHING, 4},
      {"tree, last sub-folder", COPY_TREE, {}, 3, ERR_COPY_NOTHING, 4},
  };
  int i = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string dest = Scratch() + "\\dst" + std::to_string(i++);
    std::vector<const char*> list = c.list;
    list.push_back(nullptr);
    standin::InjectFault(standin::Svc::FindFirstFileA, c.nth, (long long)INVALID_HANDLE_VALUE,
                         ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(CopyFilesTo(0, dest.c_str(), src_.c_str(), list.data(), c.mode), c.result);
    standin::ClearFaults();
    EXPECT_EQ(FilesBelow(dest).size(), c.copied);
    EXPECT_EQ(standin::OpenListings(), 0);
  }
}

TEST_F(StandinCopy, FolderTheShellCannotReport) {
  const char* list[] = {"a.dll", nullptr};
  // No fallback for the Programs menu: the destination can't be made.
  standin::HideFolder(CSIDL_COMMON_PROGRAMS);
  EXPECT_EQ(CopyFilesTo(CSIDL_COMMON_PROGRAMS, "Menu", src_.c_str(), list, COPY_LISTED),
            ERR_COPY_DEST_FAILED);
  standin::ClearFaults();
  char menu[MAX_PATH] = {};
  ASSERT_TRUE(SHGetSpecialFolderPathA(nullptr, menu, CSIDL_COMMON_PROGRAMS, FALSE));
  EXPECT_FALSE(Exists(std::string(menu) + "\\Menu"));

  // Program Files has a fallback on the Windows directory's drive.
  standin::HideFolder(CSIDL_PROGRAM_FILES);
  EXPECT_EQ(CopyFilesTo(CSIDL_PROGRAM_FILES, "\\Vendor", src_.c_str(), list, COPY_LISTED), 0u);
  EXPECT_EQ(List("C:\\Program Files\\Vendor"), Names{"a.dll"});

  // The folder is asked for once: the folders made and the files copied can't
  // land in two different places when the shell answers differently later.
  standin::ClearFaults();
  standin::InjectFault(standin::Svc::SHGetSpecialFolderPathA, 2, FALSE, 0);
  EXPECT_EQ(CopyFilesTo(CSIDL_COMMON_PROGRAMS, "Later", src_.c_str(), list, COPY_LISTED), 0u);
  EXPECT_EQ(List(std::string(menu) + "\\Later"), Names{"a.dll"});
}

}  // namespace
