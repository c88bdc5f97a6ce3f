// What removal and copying never touch: what links point at, the folder a tree
// is copied from, anything beside the destination, drive and share roots, and
// the shorter name a path cut inside a character would leave.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "setuplib/setuplib.h"
#include "tests/support.h"

#ifndef _WIN32
#include <filesystem>
#include <fstream>

#include "platform/standin/control.h"
#endif

namespace {

using support::CurrentDirectory;
using support::Exists;
using support::List;
using support::MakeDirs;
using support::MakeLink;
using support::Scratch;
using support::Tree;
using support::TreeMap;
using support::WriteFile;
using Names = std::vector<std::string>;

constexpr DWORD kLink = 0x400;  // FILE_ATTRIBUTE_REPARSE_POINT

// A folder outside the tree under test, with files at two levels, and a tree
// that holds links to it at two levels:
//   outside\keep.txt, outside\nested\deep.txt
//   tree\a.txt, tree\toplink -> outside, tree\sub\b.txt, tree\sub\link -> outside
class Links : public ::testing::Test {
 protected:
  void SetUp() override {
    outside_ = Scratch() + "\\outside";
    tree_ = Scratch() + "\\tree";
    MakeDirs(Scratch(), "outside\\nested");
    MakeDirs(Scratch(), "tree\\sub");
    ASSERT_TRUE(WriteFile(outside_ + "\\keep.txt", "keep me"));
    ASSERT_TRUE(WriteFile(outside_ + "\\nested\\deep.txt", "deep"));
    ASSERT_TRUE(WriteFile(tree_ + "\\a.txt", "a"));
    ASSERT_TRUE(WriteFile(tree_ + "\\sub\\b.txt", "b"));
    ASSERT_TRUE(MakeLink(tree_ + "\\toplink", outside_));
    ASSERT_TRUE(MakeLink(tree_ + "\\sub\\link", outside_));
    before_ = Tree(outside_);
    ASSERT_EQ(before_.size(), 3u);
  }
  void ExpectOutsideIntact(support::Caller = {}) { EXPECT_EQ(Tree(outside_), before_); }

  std::string outside_, tree_;
  TreeMap before_;
};

TEST_F(Links, ShowAsFolderLinks) {
  EXPECT_EQ(GetFileAttributesA((tree_ + "\\toplink").c_str()) & (kLink | FILE_ATTRIBUTE_DIRECTORY),
            kLink | FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_EQ(Tree(tree_), (TreeMap{{"a.txt", "a"},
                                  {"sub", "<dir>"},
                                  {"sub\\b.txt", "b"},
                                  {"sub\\link", "<link>"},
                                  {"toplink", "<link>"}}));
}

TEST_F(Links, TreeRemovalRemovesLinksNotWhatTheyPointAt) {
  unsigned remaining = 99;
  EXPECT_EQ(RemoveDirectoryTreeEx(tree_.c_str(), &remaining), 0u);
  ExpectOutsideIntact();
  // Wine's RemoveDirectoryA on a link acts on what it points at, and that
  // holds files: both links stay, and so do the folders holding them.
  WINE_DIFFERS(remaining, 4u, 0u);
  WINE_DIFFERS(Tree(tree_),
               (TreeMap{{"sub", "<dir>"}, {"sub\\link", "<link>"}, {"toplink", "<link>"}}),
               TreeMap{});
}

TEST_F(Links, LinkGivenAsThePathIsRemovedAlone) {
  const std::string link = tree_ + "\\toplink";
  unsigned remaining = 99;
  EXPECT_EQ(RemoveDirectoryTreeEx(link.c_str(), &remaining), 0u);
  ExpectOutsideIntact();
  EXPECT_EQ(RemoveEmptyDirectory((tree_ + "\\sub\\link").c_str()), 0u);
  ExpectOutsideIntact();
  // Wine: as above, the links stay.
  WINE_DIFFERS(remaining, 1u, 0u);
  WINE_DIFFERS(Tree(tree_),
               (TreeMap{{"a.txt", "a"},
                        {"sub", "<dir>"},
                        {"sub\\b.txt", "b"},
                        {"sub\\link", "<link>"},
                        {"toplink", "<link>"}}),
               (TreeMap{{"a.txt", "a"}, {"sub", "<dir>"}, {"sub\\b.txt", "b"}}));
}

TEST_F(Links, TreeCopyDoesNotWalkFolderLinks) {
  const std::string dest = Scratch() + "\\copy";
  EXPECT_EQ(CopyFilesTo(0, dest.c_str(), tree_.c_str(), nullptr, COPY_TREE), 0u);
  EXPECT_EQ(Tree(dest), (TreeMap{{"a.txt", "a"}, {"sub", "<dir>"}, {"sub\\b.txt", "b"}}));
  ExpectOutsideIntact();
}

TEST_F(Links, TreeCopyDoesNotWriteThroughALinkInTheDestination) {
  // dest\sub is a link to the outside folder: the copy of tree\sub does not go there.
  const std::string dest = Scratch() + "\\copy";
  MakeDirs(Scratch(), "copy");
  ASSERT_TRUE(MakeLink(dest + "\\sub", outside_));
  EXPECT_EQ(CopyFilesTo(0, dest.c_str(), tree_.c_str(), nullptr, COPY_TREE), ERR_COPY_DEST_FAILED);
  ExpectOutsideIntact();
  EXPECT_EQ(Tree(dest), (TreeMap{{"a.txt", "a"}, {"sub", "<link>"}}));
}

// A target that is its own source under another name is never emptied.
TEST_F(Links, CopyOntoALinkToItsSourceLeavesTheSourceWhole) {
  const std::string dest = Scratch() + "\\copy";
  MakeDirs(Scratch(), "copy");
  ASSERT_TRUE(MakeLink(dest + "\\a.txt", tree_ + "\\a.txt"));
  const char* list[] = {"a.txt", nullptr};
  EXPECT_EQ(CopyFilesTo(0, dest.c_str(), tree_.c_str(), list, COPY_LISTED), ERR_COPY_FAILED);
  std::string bytes;
  ASSERT_TRUE(support::ReadFile(tree_ + "\\a.txt", &bytes));
  EXPECT_EQ(bytes, "a");
}

// A link to a file is removed as itself by every removal, and its file stays.
// Wine shows the link as a plain file, and deleting it deletes the file it
// points at and leaves the link (then dangling, and out of its listings).
TEST(FileLinks, AreRemovedAsThemselves) {
  const std::string s = Scratch();
  MakeDirs(s, "tree");
  ASSERT_TRUE(WriteFile(s + "\\kept1.txt", "kept 1"));
  ASSERT_TRUE(WriteFile(s + "\\kept2.txt", "kept 2"));
  ASSERT_TRUE(MakeLink(s + "\\alone", s + "\\kept1.txt"));
  ASSERT_TRUE(MakeLink(s + "\\tree\\inner", s + "\\kept2.txt"));
  WINE_DIFFERS(GetFileAttributesA((s + "\\alone").c_str()) & (kLink | FILE_ATTRIBUTE_DIRECTORY), 0u,
               kLink);
  EXPECT_EQ(DeleteOneFile((s + "\\alone").c_str()), 0u);
  unsigned remaining = 99;
  EXPECT_EQ(RemoveDirectoryTreeEx((s + "\\tree").c_str(), &remaining), 0u);
  WINE_DIFFERS(remaining, 1u, 0u);
  WINE_DIFFERS(Tree(s), (TreeMap{{"tree", "<dir>"}}),
               (TreeMap{{"kept1.txt", "kept 1"}, {"kept2.txt", "kept 2"}}));
}

#ifndef _WIN32
// Natively a link may also point outside the machine altogether.
TEST(LinksStandin, LinkOutOfTheMachineIsRemovedAlone) {
  const std::string host = standin::HostRoot() + "-beside";
  std::filesystem::create_directories(host + "/inner");
  std::ofstream(host + "/inner/file.txt") << "outside the machine";
  const std::string tree = Scratch() + "\\tree";
  MakeDirs(Scratch(), "tree");
  ASSERT_TRUE(standin::MakeHostLink(tree + "\\out", host));
  unsigned remaining = 99;
  EXPECT_EQ(RemoveDirectoryTreeEx(tree.c_str(), &remaining), 0u);
  EXPECT_EQ(remaining, 0u);
  EXPECT_FALSE(Exists(tree));
  std::ifstream in(host + "/inner/file.txt");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "outside the machine");
  std::filesystem::remove_all(host);
}

#endif

// ---- Copying into itself, names that leave the destination -------------------------

class Confined : public ::testing::Test {
 protected:
  void SetUp() override {
    src_ = Scratch() + "\\src";
    MakeDirs(Scratch(), "src\\sub\\deeper");
    MakeDirs(Scratch(), "dest");
    ASSERT_TRUE(WriteFile(src_ + "\\a.dll", "alpha"));
    ASSERT_TRUE(WriteFile(src_ + "\\v.txt", "source v"));
    ASSERT_TRUE(WriteFile(src_ + "\\sub\\a.dll", "inner alpha"));
    ASSERT_TRUE(WriteFile(src_ + "\\sub\\deeper\\d.txt", "d"));
    // Beside the destination: what an escaping name would overwrite.
    ASSERT_TRUE(WriteFile(Scratch() + "\\v.txt", "beside"));
  }
  std::string src_;
};

TEST_F(Confined, TreeIsNeverCopiedIntoItself) {
  const TreeMap before = Tree(Scratch());
  for (const std::string& dest : {src_, src_ + "\\sub\\deeper", src_ + "\\new\\folder",
                                  Scratch() + "\\SRC\\Sub", src_ + "\\sub\\..\\x"}) {
    SCOPED_TRACE(dest);
    EXPECT_EQ(CopyFilesTo(0, dest.c_str(), src_.c_str(), nullptr, COPY_TREE), ERR_COPY_INTO_SOURCE);
  }
  // Nor is a folder's every file copied onto itself, in any mode.
  const char* list[] = {"a.dll", nullptr};
  EXPECT_EQ(CopyFilesTo(0, src_.c_str(), src_.c_str(), list, COPY_LISTED), ERR_COPY_INTO_SOURCE);
  EXPECT_EQ(CopyFilesTo(0, src_.c_str(), src_.c_str(), nullptr, COPY_ALL_FILES),
            ERR_COPY_INTO_SOURCE);
  EXPECT_EQ(Tree(Scratch()), before);
  // The source below the destination is fine: the copy lands beside it.
  EXPECT_EQ(CopyFilesTo(0, Scratch().c_str(), (src_ + "\\sub").c_str(), nullptr, COPY_TREE), 0u);
  EXPECT_TRUE(Exists(Scratch() + "\\deeper\\d.txt"));
}

TEST_F(Confined, ListedNamesAndPatternsStayInTheDestination) {
  const std::string dest = Scratch() + "\\dest";
  const std::string other = dest.substr(0, 2) == "C:" ? "D:v.txt" : "C:v.txt";
  const std::string bad[] = {"..\\v.txt",  "sub\\..\\..\\v.txt",
                             "...\\v.txt", "C:\\v.txt",
                             "\\v.txt",    "\\\\server\\share\\v.txt",
                             other,        "sub/../../v.txt",
                             ".. \\v.txt", "v.txt:stream"};
  for (const std::string& name : bad) {
    SCOPED_TRACE(name);
    const char* list[] = {"a.dll", name.c_str(), nullptr};
    for (unsigned mode : {COPY_LISTED, COPY_PATTERNS}) {
      EXPECT_EQ(CopyFilesTo(0, dest.c_str(), src_.c_str(), list, mode), ERR_COPY_FAILED) << mode;
    }
  }
  EXPECT_EQ(Tree(dest), (TreeMap{{"a.dll", "alpha"}}));
  std::string beside;
  ASSERT_TRUE(support::ReadFile(Scratch() + "\\v.txt", &beside));
  EXPECT_EQ(beside, "beside");
  EXPECT_EQ(List(Scratch()), (Names{"dest", "src", "v.txt"}));
}

TEST_F(Confined, PatternWithAFolderCopiesFromThatFolder) {
  const std::string dest = Scratch() + "\\dest";
  const char* list[] = {"sub\\*.dll", nullptr};
  EXPECT_EQ(CopyFilesTo(0, dest.c_str(), src_.c_str(), list, COPY_PATTERNS), 0u);
  EXPECT_EQ(Tree(dest), (TreeMap{{"a.dll", "inner alpha"}}));
  const char* nothing[] = {"sub\\deeper\\*.dll", nullptr};
  EXPECT_EQ(CopyFilesTo(0, dest.c_str(), src_.c_str(), nothing, COPY_PATTERNS),
            ERR_COPY_SOURCE_MISSING);
}

TEST_F(Confined, EmptyAndDriveRelativePaths) {
  const char* list[] = {"a.dll", nullptr};
  const TreeMap before = Tree(Scratch());
  EXPECT_EQ(CopyFilesTo(0, "", src_.c_str(), list, COPY_LISTED), ERR_FOLDER_UNRESOLVED);
  EXPECT_EQ(CopyFilesTo(0, nullptr, src_.c_str(), list, COPY_LISTED), ERR_FOLDER_UNRESOLVED);
  const std::string dest = Scratch() + "\\dest";
  EXPECT_EQ(CopyFilesTo(0, dest.c_str(), "", list, COPY_LISTED), ERR_COPY_NOTHING);
  EXPECT_EQ(CopyFilesTo(0, dest.c_str(), nullptr, nullptr, COPY_TREE), ERR_COPY_NOTHING);
  EXPECT_EQ(Tree(Scratch()), before);

  // "C:" is the current directory of drive C, and "C:name" a name in it.
  ASSERT_EQ(Scratch().substr(0, 2), "C:");
  CurrentDirectory cwd(dest);
  EXPECT_EQ(CopyFilesTo(0, "C:", src_.c_str(), list, COPY_LISTED), 0u);
  EXPECT_EQ(CopyFilesTo(0, "C:inner", src_.c_str(), list, COPY_LISTED), 0u);
  EXPECT_EQ(CopyFilesTo(0, "C:", "C:..\\src\\sub", nullptr, COPY_ALL_FILES), 0u);
  EXPECT_EQ(Tree(dest),
            (TreeMap{{"a.dll", "inner alpha"}, {"inner", "<dir>"}, {"inner\\a.dll", "alpha"}}));
  // "C:inner" is a folder in the current directory; nothing above it goes.
  unsigned remaining = 99;
  EXPECT_EQ(RemoveDirectoryTreeEx("C:inner", &remaining), 0u);
  EXPECT_EQ(remaining, 0u);
  EXPECT_EQ(Tree(dest), (TreeMap{{"a.dll", "inner alpha"}}));
  EXPECT_EQ(List(Scratch()), (Names{"dest", "src", "v.txt"}));
}

TEST(Roots, ShareRootsAreRefused) {
  for (const char* root : {"\\\\server\\share", "\\\\server\\share\\", "\\\\server\\share\\x\\..",
                           "\\\\server", "\\\\?\\UNC\\server\\share"}) {
    unsigned remaining = 7;
    EXPECT_EQ(RemoveDirectoryTreeEx(root, &remaining), ERR_TREE_REFUSED) << root;
    EXPECT_EQ(remaining, 7u);
  }
}

// ---- Whole characters --------------------------------------------------------------

// 0x83 is a lead byte of code page 932: at the end of a path it is half a
// character, and the platform may act on the name without it.
TEST_F(Cp932, PathsEndingInHalfACharacterNameNothing) {
  const std::string s = Scratch();
  MakeDirs(s, "empty");
  MakeDirs(s, "tree\\sub");
  MakeDirs(s, "src");
  ASSERT_TRUE(WriteFile(s + "\\keep.txt", "keep"));
  ASSERT_TRUE(WriteFile(s + "\\tree\\sub\\t.txt", "t"));
  ASSERT_TRUE(WriteFile(s + "\\src\\a.dll", "alpha"));
  const TreeMap before = Tree(s);
  const std::string half = "\x83";
  auto cut = [&](const std::string& rel) { return s + "\\" + rel + half; };

  EXPECT_EQ(DeleteOneFile(cut("keep.txt").c_str()), ERR_DELETE_NOT_FOUND);
  EXPECT_EQ(RemoveEmptyDirectory(cut("empty").c_str()), ERR_RMDIR_NOT_FOUND);
  EXPECT_EQ(RemoveDirectoryTree(cut("tree").c_str()), ERR_TREE_NOT_FOUND);
  EXPECT_EQ(PathExistsIn(0, cut("keep.txt").c_str()), 0u);
  EXPECT_EQ(MakeDirectoryPath(0, cut("new").c_str()), ERR_MKDIR_FAILED);
  const char* list[] = {"a.dll", nullptr};
  const std::string dest = s + "\\dest";
  EXPECT_EQ(CopyFilesTo(0, dest.c_str(), cut("src").c_str(), list, COPY_LISTED), ERR_COPY_NOTHING);
  EXPECT_EQ(CopyFilesTo(0, cut("dest").c_str(), (s + "\\src").c_str(), list, COPY_LISTED),
            ERR_COPY_DEST_FAILED);
  const std::string name = "a.dll" + half;
  const char* cutList[] = {name.c_str(), nullptr};
  for (unsigned mode : {COPY_LISTED, COPY_PATTERNS}) {
    EXPECT_EQ(CopyFilesTo(0, dest.c_str(), (s + "\\src").c_str(), cutList, mode),
              ERR_COPY_SOURCE_MISSING);
  }
  EXPECT_EQ(CreateShortcut(0, cut("menu").c_str(), s.c_str(), "tool.exe", "Tool"),
            ERR_FOLDER_UNRESOLVED);
  EXPECT_EQ(CreateShortcut(0, dest.c_str(), s.c_str(), "tool.exe", ("Tool" + half).c_str()),
            ERR_LINK_SET);
  // Only dest may have been made, and it stays empty.
  TreeMap after = Tree(s);
  EXPECT_TRUE(after.count("dest") == 0 || after["dest"] == "<dir>");
  after.erase("dest");
  EXPECT_EQ(after, before);
}

}  // namespace
