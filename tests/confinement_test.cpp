// What removal and copying never touch: what links point at, the folder a tree
// is copied from, anything beside the destination, drive and share roots, and
// the shorter name a path cut inside a character would leave.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "setuplib/setuplib.h"
#include "tests/calls.h"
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
using support::W;
using support::WideText;
using support::WriteFile;
using Names = std::vector<std::string>;

constexpr DWORD kLink = 0x400;  // FILE_ATTRIBUTE_REPARSE_POINT

// The library's calls in one of its two forms: the ANSI functions with the
// test's paths in the code page, or the wide ones with the same paths in
// UTF-16. A null path or list stays null. The fixtures below run through both.
struct Form {
  const char* name;
  unsigned (*copy)(const char* dest, const char* src, const char* const* list, unsigned mode);
  unsigned (*removeTree)(const char* path, unsigned* remaining);
  unsigned (*removeEmpty)(const char* path);
  unsigned (*deleteOne)(const char* path);
};

void PrintTo(const Form& form, std::ostream* os) { *os << form.name; }

// Text in UTF-16 for a wide call, null for null.
class Widened {
 public:
  explicit Widened(const char* text) : null_(text == nullptr), text_(text ? W(text) : WideText()) {}
  const WCHAR* get() const { return null_ ? nullptr : text_.c_str(); }

 private:
  bool null_;
  WideText text_;
};

const Form kAnsi = {"Ansi",
                    [](const char* dest, const char* src, const char* const* list, unsigned mode) {
                      return CopyFilesTo(0, dest, src, const_cast<const char**>(list), mode);
                    },
                    RemoveDirectoryTreeEx, RemoveEmptyDirectory, DeleteOneFile};

const Form kWide = {"Wide",
                    [](const char* dest, const char* src, const char* const* list, unsigned mode) {
                      std::vector<WideText> names;
                      for (const char* const* p = list; p && *p; ++p) names.push_back(W(*p));
                      std::vector<const WCHAR*> wide;
                      for (const WideText& n : names) wide.push_back(n.c_str());
                      wide.push_back(nullptr);
                      return CopyFilesToW(0, Widened(dest).get(), Widened(src).get(),
                                          list ? wide.data() : nullptr, mode);
                    },
                    [](const char* path, unsigned* remaining) {
                      return RemoveDirectoryTreeExW(Widened(path).get(), remaining);
                    },
                    [](const char* path) { return RemoveEmptyDirectoryW(Widened(path).get()); },
                    [](const char* path) { return DeleteOneFileW(Widened(path).get()); }};

class ThroughForm : public ::testing::TestWithParam<Form> {
 protected:
  const Form& form() const { return GetParam(); }
};

std::string FormName(const ::testing::TestParamInfo<Form>& info) { return info.param.name; }

// A folder outside the tree under test, with files at two levels, and a tree
// that holds links to it at two levels:
//   outside\keep.txt, outside\nested\deep.txt
//   tree\a.txt, tree\toplink -> outside, tree\sub\b.txt, tree\sub\link -> outside
class Links : public ThroughForm {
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

TEST_P(Links, ShowAsFolderLinks) {
  EXPECT_EQ(GetFileAttributesA((tree_ + "\\toplink").c_str()) & (kLink | FILE_ATTRIBUTE_DIRECTORY),
            kLink | FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_EQ(Tree(tree_), (TreeMap{{"a.txt", "a"},
                                  {"sub", "<dir>"},
                                  {"sub\\b.txt", "b"},
                                  {"sub\\link", "<link>"},
                                  {"toplink", "<link>"}}));
}

TEST_P(Links, TreeRemovalRemovesLinksNotWhatTheyPointAt) {
  unsigned remaining = 99;
  EXPECT_EQ(form().removeTree(tree_.c_str(), &remaining), 0u);
  ExpectOutsideIntact();
  // Wine's RemoveDirectoryW on a link acts on what it points at, and that
  // holds files: both links stay, and so do the folders holding them.
  WINE_DIFFERS(remaining, 4u, 0u);
  WINE_DIFFERS(Tree(tree_),
               (TreeMap{{"sub", "<dir>"}, {"sub\\link", "<link>"}, {"toplink", "<link>"}}),
               TreeMap{});
}

TEST_P(Links, LinkGivenAsThePathIsRemovedAlone) {
  const std::string link = tree_ + "\\toplink";
  unsigned remaining = 99;
  EXPECT_EQ(form().removeTree(link.c_str(), &remaining), 0u);
  ExpectOutsideIntact();
  EXPECT_EQ(form().removeEmpty((tree_ + "\\sub\\link").c_str()), 0u);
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

TEST_P(Links, TreeCopyDoesNotWalkFolderLinks) {
  const std::string dest = Scratch() + "\\copy";
  EXPECT_EQ(form().copy(dest.c_str(), tree_.c_str(), nullptr, COPY_TREE), 0u);
  EXPECT_EQ(Tree(dest), (TreeMap{{"a.txt", "a"}, {"sub", "<dir>"}, {"sub\\b.txt", "b"}}));
  ExpectOutsideIntact();
}

TEST_P(Links, TreeCopyDoesNotWriteThroughALinkInTheDestination) {
  // dest\sub is a link to the outside folder: the copy of tree\sub does not go there.
  const std::string dest = Scratch() + "\\copy";
  MakeDirs(Scratch(), "copy");
  ASSERT_TRUE(MakeLink(dest + "\\sub", outside_));
  EXPECT_EQ(form().copy(dest.c_str(), tree_.c_str(), nullptr, COPY_TREE), ERR_COPY_DEST_FAILED);
  ExpectOutsideIntact();
  EXPECT_EQ(Tree(dest), (TreeMap{{"a.txt", "a"}, {"sub", "<link>"}}));
}

// A target that is a link, or a second name of a file, is replaced as a name:
// what it led to keeps its bytes, even when that is the source itself.
TEST_P(Links, TargetsThatAreLinksOrSecondNamesAreReplacedAsNames) {
  const std::string dest = Scratch() + "\\copy";
  MakeDirs(Scratch(), "copy");
  ASSERT_TRUE(WriteFile(tree_ + "\\b.txt", "new b"));
  ASSERT_TRUE(MakeLink(dest + "\\a.txt", tree_ + "\\a.txt"));
  ASSERT_TRUE(MakeLink(dest + "\\b.txt", outside_ + "\\keep.txt"));
  ASSERT_TRUE(support::MakeHardLink(dest + "\\c.txt", outside_ + "\\nested\\deep.txt"));
  ASSERT_TRUE(WriteFile(tree_ + "\\c.txt", "new c"));
  const char* list[] = {"a.txt", "b.txt", "c.txt", nullptr};
  EXPECT_EQ(form().copy(dest.c_str(), tree_.c_str(), list, COPY_LISTED), 0u);
  ExpectOutsideIntact();
  std::string bytes;
  ASSERT_TRUE(support::ReadFile(tree_ + "\\a.txt", &bytes));
  EXPECT_EQ(bytes, "a");
  EXPECT_EQ(Tree(dest), (TreeMap{{"a.txt", "a"}, {"b.txt", "new b"}, {"c.txt", "new c"}}));
}

// ---- Races: a walk holds what it walks ----------------------------------------------
//
// Between two calls of a walk, another program swaps a folder of it for a link
// to the outside folder: it renames the folder through the platform (a host
// process would bypass the platform's sharing rules) and puts a link in its
// place. A folder the walk holds can't be renamed; one swapped before the walk
// holds it is met as the link it has become.

class Races : public Links {
 protected:
  // Swaps folder for a link to the outside folder; false when the rename was
  // refused, with the platform's error in *error.
  bool Swap(const std::string& folder, DWORD* error) {
    if (!MoveFileExA(folder.c_str(), (folder + "-moved").c_str(), 0)) {
      *error = GetLastError();
      return false;
    }
    *error = 0;
    EXPECT_TRUE(MakeLink(folder, outside_));
    return true;
  }
  // A tree holding one folder and nothing else, so that its walk's calls come
  // in a known order: root\sub\s1.txt, root\sub\s2.txt.
  std::string OneFolder(const std::string& name) {
    MakeDirs(Scratch(), name + "\\sub");
    EXPECT_TRUE(WriteFile(Scratch() + "\\" + name + "\\sub\\s1.txt", "s1"));
    EXPECT_TRUE(WriteFile(Scratch() + "\\" + name + "\\sub\\s2.txt", "s2"));
    return Scratch() + "\\" + name;
  }
};

TEST_P(Races, RemovalHoldsTheFolderItWorksIn) {
  const std::string tree = OneFolder("t");
  DWORD error = 0;
  bool swapped = true;
  // The second listing is of t\sub, which the walk holds by then.
  calls::Before(calls::Call::FindFirstFileW, 2, [&] { swapped = Swap(tree + "\\sub", &error); });
  unsigned remaining = 99;
  EXPECT_EQ(form().removeTree(tree.c_str(), &remaining), 0u);
  EXPECT_FALSE(swapped);
  EXPECT_EQ(error, DWORD{ERROR_SHARING_VIOLATION});
  EXPECT_EQ(remaining, 0u);
  EXPECT_FALSE(Exists(tree));
  ExpectOutsideIntact();
}

TEST_P(Races, RemovalMeetsAFolderSwappedBeforeItIsHeldAsALink) {
  const std::string tree = OneFolder("t");
  DWORD error = 0;
  bool swapped = false;
  // The first open holds t; the second would hold t\sub, listed as a folder.
  calls::Before(calls::Call::CreateFileW, 2, [&] { swapped = Swap(tree + "\\sub", &error); });
  unsigned remaining = 99;
  EXPECT_EQ(form().removeTree(tree.c_str(), &remaining), 0u);
  EXPECT_TRUE(swapped);
  ExpectOutsideIntact();
}

TEST_P(Races, TreeCopyHoldsTheFoldersItWorksIn) {
  const std::string src = OneFolder("s");
  const std::string dest = Scratch() + "\\copy";
  DWORD destError = 0, srcError = 0;
  bool destSwapped = true, srcSwapped = true;
  // The second listing is of s\sub, when copy\sub has been made and both are held.
  calls::Before(calls::Call::FindFirstFileW, 2, [&] {
    destSwapped = Swap(dest + "\\sub", &destError);
    srcSwapped = Swap(src + "\\sub", &srcError);
  });
  EXPECT_EQ(form().copy(dest.c_str(), src.c_str(), nullptr, COPY_TREE), 0u);
  EXPECT_FALSE(destSwapped);
  EXPECT_FALSE(srcSwapped);
  EXPECT_EQ(destError, DWORD{ERROR_SHARING_VIOLATION});
  EXPECT_EQ(srcError, DWORD{ERROR_SHARING_VIOLATION});
  EXPECT_EQ(Tree(dest), (TreeMap{{"sub", "<dir>"}, {"sub\\s1.txt", "s1"}, {"sub\\s2.txt", "s2"}}));
  ExpectOutsideIntact();
}

TEST_P(Races, TreeCopyDoesNotWriteThroughALinkMadeBeforeItsFolder) {
  const std::string src = OneFolder("s");
  const std::string dest = Scratch() + "\\copy";
  // The first folder made is copy itself; before copy\sub is, a link takes its name.
  calls::Before(calls::Call::CreateDirectoryW, 2,
                [&] { EXPECT_TRUE(MakeLink(dest + "\\sub", outside_)); });
  EXPECT_EQ(form().copy(dest.c_str(), src.c_str(), nullptr, COPY_TREE), ERR_COPY_DEST_FAILED);
  EXPECT_EQ(Tree(dest), (TreeMap{{"sub", "<link>"}}));
  ExpectOutsideIntact();
}

// A link to a file is removed as itself by every removal, and its file stays.
// Wine shows the link as a plain file, and deleting it deletes the file it
// points at and leaves the link (then dangling, and out of its listings).
class FileLinks : public ThroughForm {};

TEST_P(FileLinks, AreRemovedAsThemselves) {
  const std::string s = Scratch();
  MakeDirs(s, "tree");
  ASSERT_TRUE(WriteFile(s + "\\kept1.txt", "kept 1"));
  ASSERT_TRUE(WriteFile(s + "\\kept2.txt", "kept 2"));
  ASSERT_TRUE(MakeLink(s + "\\alone", s + "\\kept1.txt"));
  ASSERT_TRUE(MakeLink(s + "\\tree\\inner", s + "\\kept2.txt"));
  WINE_DIFFERS(GetFileAttributesA((s + "\\alone").c_str()) & (kLink | FILE_ATTRIBUTE_DIRECTORY), 0u,
               kLink);
  EXPECT_EQ(form().deleteOne((s + "\\alone").c_str()), 0u);
  unsigned remaining = 99;
  EXPECT_EQ(form().removeTree((s + "\\tree").c_str(), &remaining), 0u);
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

class Confined : public ThroughForm {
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

TEST_P(Confined, TreeIsNeverCopiedIntoItself) {
  const TreeMap before = Tree(Scratch());
  for (const std::string& dest : {src_, src_ + "\\sub\\deeper", src_ + "\\new\\folder",
                                  Scratch() + "\\SRC\\Sub", src_ + "\\sub\\..\\x"}) {
    SCOPED_TRACE(dest);
    EXPECT_EQ(form().copy(dest.c_str(), src_.c_str(), nullptr, COPY_TREE), ERR_COPY_INTO_SOURCE);
  }
  // Nor is a folder's every file copied onto itself, in any mode.
  const char* list[] = {"a.dll", nullptr};
  EXPECT_EQ(form().copy(src_.c_str(), src_.c_str(), list, COPY_LISTED), ERR_COPY_INTO_SOURCE);
  EXPECT_EQ(form().copy(src_.c_str(), src_.c_str(), nullptr, COPY_ALL_FILES), ERR_COPY_INTO_SOURCE);
  EXPECT_EQ(Tree(Scratch()), before);
  // The source below the destination is fine: the copy lands beside it.
  EXPECT_EQ(form().copy(Scratch().c_str(), (src_ + "\\sub").c_str(), nullptr, COPY_TREE), 0u);
  EXPECT_TRUE(Exists(Scratch() + "\\deeper\\d.txt"));
}

// Other spellings of the source: a link to it, the \\?\ form, a short name, a
// letter case outside ASCII. The copy is refused before anything is made; a
// device path (\\.\) is refused as a path form.
TEST_P(Confined, TreeIntoItselfIsToldByIdentityNotSpelling) {
  ASSERT_TRUE(MakeLink(Scratch() + "\\link", src_));
  const std::string umlaut = Scratch() + "\\\xC4rger";  // "Ärger" in code page 1252
  if (GetACP() == 1252) MakeDirs(Scratch(), "\xC4rger\\in");
  std::vector<std::string> dests = {Scratch() + "\\link\\sub\\new", "\\\\?\\" + src_ + "\\sub"};
  if (GetACP() == 1252) dests.push_back(Scratch() + "\\\xE4RGER\\in");  // "äRGER"
#ifdef _WIN32
  // The stand-in keeps no short names.
  const std::string longName = Scratch() + "\\LongSourceFolderName";
  MakeDirs(Scratch(), "LongSourceFolderName\\in");
  char shortName[MAX_PATH];
  const DWORD n = GetShortPathNameA(longName.c_str(), shortName, MAX_PATH);
  ASSERT_GT(n, 0u);
  ASSERT_LT(n, DWORD{MAX_PATH});
  ASSERT_NE(std::string(shortName), longName);
  dests.push_back(std::string(shortName) + "\\in");
#endif
  const TreeMap before = Tree(Scratch());
  for (const std::string& dest : dests) {
    SCOPED_TRACE(dest);
    std::string from = src_;
    if (dest.find("RGER") != std::string::npos) from = umlaut;
#ifdef _WIN32
    if (dest.find('~') != std::string::npos) from = longName;
#endif
    EXPECT_EQ(form().copy(dest.c_str(), from.c_str(), nullptr, COPY_TREE), ERR_COPY_INTO_SOURCE);
  }
  EXPECT_EQ(form().copy(("\\\\.\\" + src_ + "\\sub").c_str(), src_.c_str(), nullptr, COPY_TREE),
            ERR_COPY_DEST_FAILED);
  EXPECT_EQ(
      form().copy((Scratch() + "\\dest").c_str(), ("\\\\.\\" + src_).c_str(), nullptr, COPY_TREE),
      ERR_COPY_NOTHING);
  EXPECT_EQ(Tree(Scratch()), before);
}

TEST_P(Confined, ListedNamesAndPatternsStayInTheDestination) {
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
      EXPECT_EQ(form().copy(dest.c_str(), src_.c_str(), list, mode), ERR_COPY_FAILED) << mode;
    }
  }
  EXPECT_EQ(Tree(dest), (TreeMap{{"a.dll", "alpha"}}));
  std::string beside;
  ASSERT_TRUE(support::ReadFile(Scratch() + "\\v.txt", &beside));
  EXPECT_EQ(beside, "beside");
  EXPECT_EQ(List(Scratch()), (Names{"dest", "src", "v.txt"}));
}

TEST_P(Confined, PatternWithAFolderCopiesFromThatFolder) {
  const std::string dest = Scratch() + "\\dest";
  const char* list[] = {"sub\\*.dll", nullptr};
  EXPECT_EQ(form().copy(dest.c_str(), src_.c_str(), list, COPY_PATTERNS), 0u);
  EXPECT_EQ(Tree(dest), (TreeMap{{"a.dll", "inner alpha"}}));
  const char* nothing[] = {"sub\\deeper\\*.dll", nullptr};
  EXPECT_EQ(form().copy(dest.c_str(), src_.c_str(), nothing, COPY_PATTERNS),
            ERR_COPY_SOURCE_MISSING);
}

TEST_P(Confined, EmptyAndDriveRelativePaths) {
  const char* list[] = {"a.dll", nullptr};
  const TreeMap before = Tree(Scratch());
  EXPECT_EQ(form().copy("", src_.c_str(), list, COPY_LISTED), ERR_FOLDER_UNRESOLVED);
  EXPECT_EQ(form().copy(nullptr, src_.c_str(), list, COPY_LISTED), ERR_FOLDER_UNRESOLVED);
  const std::string dest = Scratch() + "\\dest";
  EXPECT_EQ(form().copy(dest.c_str(), "", list, COPY_LISTED), ERR_COPY_NOTHING);
  EXPECT_EQ(form().copy(dest.c_str(), nullptr, nullptr, COPY_TREE), ERR_COPY_NOTHING);
  EXPECT_EQ(Tree(Scratch()), before);

  // "C:" is the current directory of drive C, and "C:name" a name in it.
  ASSERT_EQ(Scratch().substr(0, 2), "C:");
  CurrentDirectory cwd(dest);
  EXPECT_EQ(form().copy("C:", src_.c_str(), list, COPY_LISTED), 0u);
  EXPECT_EQ(form().copy("C:inner", src_.c_str(), list, COPY_LISTED), 0u);
  EXPECT_EQ(form().copy("C:", "C:..\\src\\sub", nullptr, COPY_ALL_FILES), 0u);
  EXPECT_EQ(Tree(dest),
            (TreeMap{{"a.dll", "inner alpha"}, {"inner", "<dir>"}, {"inner\\a.dll", "alpha"}}));
  // "C:inner" is a folder in the current directory; nothing above it goes.
  unsigned remaining = 99;
  EXPECT_EQ(form().removeTree("C:inner", &remaining), 0u);
  EXPECT_EQ(remaining, 0u);
  EXPECT_EQ(Tree(dest), (TreeMap{{"a.dll", "inner alpha"}}));
  EXPECT_EQ(List(Scratch()), (Names{"dest", "src", "v.txt"}));
}

// ---- Names outside the code page ------------------------------------------------------

// The ANSI listing gives a name the code page lacks best-fit, and a
// look-alike of a separator comes back as one: read as a path, each name below
// would climb to victim.txt beside the source and the tree. The library lists
// names in UTF-16, so it copies and removes each as the name it is.
void ExpectNamesOutsideTheCodePageStayNames(const std::vector<std::u16string>& names) {
  int n = 0;
  for (const std::u16string& name : names) {
    SCOPED_TRACE(::testing::Message() << "name " << n);
    const std::string name_dir = "case" + std::to_string(n++);
    const std::string dir = Scratch() + "\\" + name_dir;
    MakeDirs(Scratch(), name_dir + "\\src");
    MakeDirs(Scratch(), name_dir + "\\tree");
    ASSERT_TRUE(WriteFile(dir + "\\victim.txt", "beside"));
    ASSERT_TRUE(WriteFile(dir + "\\src\\a.txt", "a"));
    ASSERT_TRUE(WriteFile(dir + "\\tree\\x.txt", "x"));
    ASSERT_TRUE(support::MakeWideEntry(dir + "\\src", name, "hostile"));
    ASSERT_TRUE(support::MakeWideEntry(dir + "\\tree", name, "hostile"));
    ASSERT_EQ(List(dir + "\\src").size(), 2u);
    const TreeMap beside = {{"victim.txt", "beside"}};
    auto outside = [&] {
      TreeMap all = Tree(dir);
      TreeMap top;
      for (const auto& [path, bytes] : all) {
        if (path.find('\\') == std::string::npos && bytes != "<dir>") top[path] = bytes;
      }
      return top;
    };
    const char* patterns[] = {"*.txt", nullptr};
    for (unsigned mode : {COPY_ALL_FILES, COPY_TREE, COPY_PATTERNS}) {
      SCOPED_TRACE(::testing::Message() << "mode " << mode);
      const std::string dest = dir + "\\dest" + std::to_string(mode);
      EXPECT_EQ(CopyFilesTo(0, dest.c_str(), (dir + "\\src").c_str(), patterns, mode), 0u);
      EXPECT_EQ(List(dest), List(dir + "\\src"));
      EXPECT_EQ(outside(), beside);
    }
    unsigned remaining = 99;
    EXPECT_EQ(RemoveDirectoryTreeEx((dir + "\\tree").c_str(), &remaining), 0u);
    EXPECT_EQ(remaining, 0u);
    EXPECT_FALSE(Exists(dir + "\\tree"));
    EXPECT_EQ(outside(), beside);
  }
}

TEST(ListedNames, LookAlikesOfSeparatorsNeverLeaveTheFolder) {
  if (GetACP() != 1252) GTEST_SKIP() << "best-fit names of code page 1252";
  ExpectNamesOutsideTheCodePageStayNames(
      {u"..\uFF3Cvictim.txt", u"..\uFF0Fvictim.txt", u"..\u2215victim.txt"});
}

TEST_F(Cp932, ListedYenSignNeverLeavesTheFolder) {
  // U+00A5 comes back as 0x5C; U+FF3C is a character of the code page, and a
  // name like any other there.
  ExpectNamesOutsideTheCodePageStayNames({u"..\u00A5victim.txt"});
  const std::string dir = Scratch() + "\\fine";
  MakeDirs(Scratch(), "fine\\src");
  ASSERT_TRUE(support::MakeWideEntry(dir + "\\src", u"..\uFF3Cvictim.txt", "fine"));
  EXPECT_EQ(CopyFilesTo(0, (dir + "\\dest").c_str(), (dir + "\\src").c_str(), nullptr, COPY_TREE),
            0u);
  EXPECT_EQ(Tree(dir + "\\dest").size(), 1u);
  EXPECT_EQ(List(dir), (Names{"dest", "src"}));
}

// Files named like devices: a plain path with such a name opens the device
// (a copy of aux.c by its plain path hung). Copies and removals reach them in
// the long form (\\?\), where a name is only a name; a name the caller lists
// means the device, and is refused.
TEST(ListedNames, DeviceNamesAreReachedOnlyInTheLongForm) {
  const std::string src = Scratch() + "\\src";
  MakeDirs(Scratch(), "src\\sub");
  ASSERT_TRUE(WriteFile(src + "\\plain.txt", "p"));
  const Names devices = {"CON .txt", "aux.c", "com1.log", "nul.txt", "plain.txt", "sub"};
  for (const char16_t* name : {u"aux.c", u"com1.log", u"nul.txt", u"CON .txt"}) {
    ASSERT_TRUE(support::MakeWideEntry(src, name, "device-named"));
  }
  ASSERT_TRUE(support::MakeWideEntry(src + "\\sub", u"lpt1", "deep"));
  const std::string dest = Scratch() + "\\dest";
  EXPECT_EQ(CopyFilesTo(0, dest.c_str(), src.c_str(), nullptr, COPY_TREE), 0u);
  EXPECT_EQ(List(dest), devices);
  std::string bytes;
  EXPECT_TRUE(support::ReadFile("\\\\?\\" + dest + "\\aux.c", &bytes));
  EXPECT_EQ(bytes, "device-named");
  EXPECT_TRUE(support::ReadFile("\\\\?\\" + dest + "\\sub\\lpt1", &bytes));
  EXPECT_EQ(bytes, "deep");
  const char* listed[] = {"plain.txt", "nul.txt", "sub\\lpt1", "aux", nullptr};
  EXPECT_EQ(CopyFilesTo(0, (dest + "2").c_str(), src.c_str(), listed, COPY_LISTED),
            ERR_COPY_FAILED);
  EXPECT_EQ(Tree(dest + "2"), (TreeMap{{"plain.txt", "p"}}));
  for (const std::string& tree : {src, dest}) {
    unsigned remaining = 99;
    EXPECT_EQ(RemoveDirectoryTreeEx(tree.c_str(), &remaining), 0u);
    EXPECT_EQ(remaining, 0u);
    EXPECT_FALSE(Exists(tree));
  }
}

// A listed name's folders in the destination are checked, not only its text:
// a link there would take the copy outside.
TEST_P(Links, ListedNamesAreNotWrittenThroughLinksInTheDestination) {
  const std::string dest = Scratch() + "\\copy";
  MakeDirs(Scratch(), "copy\\real");
  ASSERT_TRUE(MakeLink(dest + "\\bin", outside_));
  ASSERT_TRUE(MakeLink(dest + "\\real\\deep", outside_ + "\\nested"));
  MakeDirs(tree_, "bin");
  MakeDirs(tree_, "real\\deep");
  ASSERT_TRUE(WriteFile(tree_ + "\\bin\\keep.txt", "overwritten"));
  ASSERT_TRUE(WriteFile(tree_ + "\\real\\deep\\deep.txt", "overwritten"));
  const char* list[] = {"a.txt", "bin\\keep.txt", "real\\deep\\deep.txt", nullptr};
  EXPECT_EQ(form().copy(dest.c_str(), tree_.c_str(), list, COPY_LISTED), ERR_COPY_DEST_FAILED);
  ExpectOutsideIntact();
  EXPECT_EQ(
      Tree(dest),
      (TreeMap{{"a.txt", "a"}, {"bin", "<link>"}, {"real", "<dir>"}, {"real\\deep", "<link>"}}));
}

// A drive or share root is refused however it is written, the long form
// included, before anything is touched: R: is a drive of the test's own, and
// its entries stay byte for byte. A long form that climbs above its drive
// names no path at all (\\?\R:\..\R: climbs back to the drive).
class Roots : public ThroughForm {};

TEST_P(Roots, DriveAndShareRootsAreRefused) {
  ASSERT_EQ(support::ScratchDrive(), "R:\\");
  MakeDirs("R:", "x\\sub");
  ASSERT_TRUE(WriteFile("R:\\keep.txt", "keep"));
  ASSERT_TRUE(WriteFile("R:\\x\\sub\\deep.txt", "deep"));
  const TreeMap before = Tree("R:");
  ASSERT_EQ(before.size(), 4u);
  for (const char* named :
       {"R:\\", "R:", "R:/", "R:\\.", "R:\\x\\..", "r:\\x\\sub\\..\\..", "\\\\?\\R:\\",
        "\\\\?\\R:\\.", "\\\\?\\R:\\..\\R:", "\\\\?\\R:\\x\\..", "\\\\?\\r:\\x\\sub\\..\\..",
        "\\\\server\\share", "\\\\server\\share\\", "\\\\server\\share\\x\\..", "\\\\server",
        "\\\\?\\UNC\\server\\share", "\\\\?\\UNC\\server\\share\\x\\.."}) {
    unsigned remaining = 7;
    EXPECT_EQ(form().removeTree(named, &remaining), ERR_TREE_REFUSED) << named;
    EXPECT_EQ(remaining, 7u) << named;
  }
  for (const char* climbing : {"\\\\?\\R:\\..", "\\\\?\\R:\\x\\..\\.."}) {
    unsigned remaining = 7;
    EXPECT_EQ(form().removeTree(climbing, &remaining), ERR_TREE_NOT_FOUND) << climbing;
    EXPECT_EQ(remaining, 7u) << climbing;
  }
  EXPECT_EQ(Tree("R:"), before);
}

INSTANTIATE_TEST_SUITE_P(Forms, Links, ::testing::Values(kAnsi, kWide), FormName);
INSTANTIATE_TEST_SUITE_P(Forms, Races, ::testing::Values(kAnsi, kWide), FormName);
INSTANTIATE_TEST_SUITE_P(Forms, FileLinks, ::testing::Values(kAnsi, kWide), FormName);
INSTANTIATE_TEST_SUITE_P(Forms, Confined, ::testing::Values(kAnsi, kWide), FormName);
INSTANTIATE_TEST_SUITE_P(Forms, Roots, ::testing::Values(kAnsi, kWide), FormName);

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
