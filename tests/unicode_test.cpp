// The UTF-16 core through the wide calls: names from several scripts, trees far
// beyond MAX_PATH (and the ANSI calls' refusal of them), and names that differ
// only in letter case. Everything is read back through the wide calls in the
// long form.
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "setuplib/setuplib.h"
#include "tests/support.h"

namespace {

using support::ExistsWide;
using support::ListWide;
using support::MakeDirs;
using support::ReadWide;
using support::Scratch;
using support::TreeWide;
using support::U;
using support::Utf8;
using support::W;
using support::WideText;
using support::WideTreeMap;
using support::WriteWide;

const WideText kSep = U(u"\\");

// Names from several scripts. The two spellings of é are two names; the
// look-alikes of a backslash and a slash come back from a best-fit ANSI
// listing as "..\x" and "../x", which would climb to the sentinels named x.
const std::u16string kNames[] = {
    u"\u021B",                                      // ț
    u"\u03A3\u03AF\u03C3\u03C5\u03C6\u03BF\u03C2",  // Σίσυφος
    u"\uD55C\uAD6D\uC5B4",                          // 한국어
    u"\u7B80\u4F53",                                // 简体
    u"\U0001F600",                                  // outside the BMP
    u"\u00E9",                                      // é, one unit
    u"e\u0301",                                     // e and a combining acute
    u"..\uFF3Cx",                                   // fullwidth reverse solidus
    u"..\u2215x",                                   // division slash
};

std::string Bytes(size_t i) { return "name " + std::to_string(i) + ": " + Utf8(U(kNames[i])); }

// src holds each name as a file, and as a folder (below dirs) holding a file
// of the same name; x beside src and x beside the destinations are the
// sentinels a climbing name would overwrite.
class ScriptNames : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = W(Scratch());
    src_ = base_ + U(u"\\src");
    out_ = base_ + U(u"\\out");
    MakeDirs(Scratch(), "src\\dirs");
    MakeDirs(Scratch(), "out");
    ASSERT_TRUE(WriteWide(base_ + U(u"\\x"), "sentinel beside the source"));
    ASSERT_TRUE(WriteWide(out_ + U(u"\\x"), "sentinel beside the destination"));
    for (size_t i = 0; i < std::size(kNames); ++i) {
      const WideText name = U(kNames[i]);
      ASSERT_TRUE(WriteWide(src_ + kSep + name, Bytes(i))) << i;
      ASSERT_EQ(CreateDirectoryW(support::LongForm(src_ + U(u"\\dirs\\") + name).c_str(), nullptr),
                TRUE)
          << i;
      ASSERT_TRUE(WriteWide(src_ + U(u"\\dirs\\") + name + kSep + name, "in " + Bytes(i))) << i;
      want_[name] = Bytes(i);
      want_[U(u"dirs\\") + name] = "<dir>";
      want_[U(u"dirs\\") + name + kSep + name] = "in " + Bytes(i);
    }
    want_[U(u"dirs")] = "<dir>";
    ASSERT_EQ(TreeWide(src_), want_);
    ASSERT_EQ(ListWide(src_).size(), std::size(kNames) + 1);  // é twice, as two names
  }

  // Everything outside src and the destinations, byte for byte.
  void ExpectSentinels(support::Caller = {}) {
    WideTreeMap outside = TreeWide(base_);
    for (auto it = outside.begin(); it != outside.end();) {
      const WideText& key = it->first;
      const bool under = key.compare(0, 4, U(u"src\\")) == 0 || key == U(u"src") ||
                         key.compare(0, 4, U(u"out\\")) == 0;
      it = under && key != U(u"out\\x") ? outside.erase(it) : std::next(it);
    }
    EXPECT_EQ(outside, (WideTreeMap{{U(u"out"), "<dir>"},
                                    {U(u"out\\x"), "sentinel beside the destination"},
                                    {U(u"x"), "sentinel beside the source"}}));
  }

  WideText base_, src_, out_;
  WideTreeMap want_;
};

TEST_F(ScriptNames, CopiedAndRemovedAsTheNamesTheyAre) {
  const WideText tree = out_ + U(u"\\tree");
  EXPECT_EQ(CopyFilesToW(0, tree.c_str(), src_.c_str(), nullptr, COPY_TREE), 0u);
  EXPECT_EQ(TreeWide(tree), want_);
  ExpectSentinels();

  // Listed: the one-unit é and not its two-unit twin, the look-alikes, the
  // character outside the BMP, as an array and as one '|' string.
  const std::vector<size_t> picked = {0, 4, 5, 7, 8};
  std::vector<WideText> names;
  WideText joined;
  WideTreeMap listed;
  for (size_t i : picked) {
    names.push_back(U(kNames[i]));
    joined += (joined.empty() ? WideText() : U(u"|")) + U(kNames[i]);
    listed[U(kNames[i])] = Bytes(i);
  }
  std::vector<const WCHAR*> list;
  for (const WideText& n : names) list.push_back(n.c_str());
  list.push_back(nullptr);
  const WideText listedDir = out_ + U(u"\\listed");
  const WideText joinedDir = out_ + U(u"\\joined-\u03A3");
  EXPECT_EQ(CopyFilesToW(0, listedDir.c_str(), src_.c_str(), list.data(), COPY_LISTED), 0u);
  EXPECT_EQ(CopyFilesToListW(0, joinedDir.c_str(), src_.c_str(), joined.c_str(), COPY_LISTED), 0u);
  EXPECT_EQ(TreeWide(listedDir), listed);
  EXPECT_EQ(TreeWide(joinedDir), listed);
  ExpectSentinels();

  for (const WideText& dir : {tree, listedDir, joinedDir, src_}) {
    SCOPED_TRACE(Utf8(dir));
    unsigned remaining = 99;
    EXPECT_EQ(RemoveDirectoryTreeExW(dir.c_str(), &remaining), 0u);
    EXPECT_EQ(remaining, 0u);
    EXPECT_FALSE(ExistsWide(dir));
  }
  ExpectSentinels();
  EXPECT_EQ(ListWide(base_), (std::vector<WideText>{U(u"out"), U(u"x")}));
}

// ---- Paths beyond MAX_PATH ------------------------------------------------------------

// A chain of folders below dir, each name `units` long (a level number, then
// text repeated), until the path is at least `length` units long.
WideText Chain(const WideText& dir, const std::u16string& text, size_t units, size_t length) {
  WideText path = dir;
  for (int level = 0; path.size() < length; ++level) {
    WideText name = U(u"L") + W(std::to_string(level)) + U(u"-");
    while (name.size() < units) name += U(text);
    path += kSep + name.substr(0, units);
  }
  return path;
}

// The relative names below dir of every folder on the chain to path, and a file
// in each holding its level: the tree as TreeWide shows it.
WideTreeMap FillChain(const WideText& dir, const WideText& path, const WideText& file,
                      support::Caller = {}) {
  WideTreeMap tree;
  WideText rel;
  size_t at = dir.size() + 1;
  for (int level = 0; at <= path.size(); ++level) {
    size_t end = path.find('\\', at);
    if (end == WideText::npos) end = path.size();
    rel += (rel.empty() ? WideText() : kSep) + path.substr(at, end - at);
    tree[rel] = "<dir>";
    const std::string bytes = "level " + std::to_string(level);
    EXPECT_TRUE(WriteWide(dir + kSep + rel + kSep + file, bytes));
    tree[rel + kSep + file] = bytes;
    at = end + 1;
  }
  return tree;
}

TEST(LongPaths, WideCallsMakeCopyAndRemoveTreesOfAnyLength) {
  const WideText base = W(Scratch());
  ASSERT_TRUE(WriteWide(base + U(u"\\x"), "sentinel"));
  const WideText src = base + U(u"\\src");
  const WideText deep = Chain(src, u"\u021B\u03A3\uD55C\u7B80-", 40, 400);
  ASSERT_GE(deep.size(), 400u);
  EXPECT_EQ(MakeDirectoryPathW(0, deep.c_str()), 0u);
  EXPECT_EQ(PathExistsInW(0, deep.c_str()), 1u);
  const WideTreeMap tree = FillChain(src, deep, U(u"f-\U0001F600.txt"));
  ASSERT_EQ(TreeWide(src), tree);

  // Into a destination that is itself beyond MAX_PATH: every target past 600.
  const WideText dest = Chain(base + U(u"\\out"), u"\u03C3", 30, 300) + U(u"\\dest");
  EXPECT_EQ(CopyFilesToW(0, dest.c_str(), src.c_str(), nullptr, COPY_TREE), 0u);
  EXPECT_EQ(TreeWide(dest), tree);
  EXPECT_EQ(PathExistsInW(0, (dest + deep.substr(src.size())).c_str()), 1u);

  for (const WideText& dir : {src, dest}) {
    unsigned remaining = 99;
    EXPECT_EQ(RemoveDirectoryTreeExW(dir.c_str(), &remaining), 0u) << Utf8(dir);
    EXPECT_EQ(remaining, 0u) << Utf8(dir);
    EXPECT_FALSE(ExistsWide(dir)) << Utf8(dir);
  }
  EXPECT_EQ(ListWide(dest.substr(0, dest.rfind('\\'))), std::vector<WideText>{});
  std::string sentinel;
  EXPECT_TRUE(ReadWide(base + U(u"\\x"), &sentinel));
  EXPECT_EQ(sentinel, "sentinel");
}

// The ANSI calls keep their limit of MAX_PATH bytes with the terminator: a path
// beyond it is refused with the call's code and nothing is made or removed;
// in a tree, what lies beyond it is passed over, never cut to a shorter name.
TEST(LongPaths, AnsiCallsRefuseWhatLiesBeyondMaxPath) {
  const std::string base = Scratch();
  const WideText wbase = W(base);
  const WideText src = wbase + U(u"\\long");
  const WideText deep = Chain(src, u"abcdefghij", 40, 400);
  ASSERT_EQ(MakeDirectoryPathW(0, deep.c_str()), 0u);
  const WideTreeMap tree = FillChain(src, deep, U(u"f.txt"));
  const std::string deepA = Utf8(deep);  // ASCII: the same bytes in every code page
  const std::string fileA = deepA + "\\f.txt";
  const WideTreeMap before = TreeWide(wbase);

  EXPECT_EQ(MakeDirectoryPath(0, (base + "\\new" + deepA.substr(base.size() + 5)).c_str()),
            ERR_MKDIR_FAILED);
  EXPECT_EQ(MakeDirectoryPath(0, (deepA + "\\new").c_str()), ERR_MKDIR_FAILED);
  EXPECT_EQ(PathExistsIn(0, deepA.c_str()), 0u);
  EXPECT_EQ(CopyFilesTo(0, (base + "\\dest").c_str(), deepA.c_str(), nullptr, COPY_TREE),
            ERR_COPY_NOTHING);
  EXPECT_EQ(
      CopyFilesTo(0, (deepA + "\\dest").c_str(), (base + "\\long").c_str(), nullptr, COPY_TREE),
      ERR_COPY_DEST_FAILED);
  const char* list[] = {"f.txt", nullptr};
  EXPECT_EQ(CopyFilesTo(0, (base + "\\dest").c_str(), deepA.c_str(), list, COPY_LISTED),
            ERR_COPY_NOTHING);
  EXPECT_EQ(DeleteOneFile(fileA.c_str()), ERR_DELETE_NOT_FOUND);
  EXPECT_EQ(RemoveEmptyDirectory(deepA.c_str()), ERR_RMDIR_NOT_FOUND);
  unsigned remaining = 99;
  // Wine differs: its plain wide calls take paths past MAX_PATH, so the
  // library finds the folder there, and reports it as staying.
  WINE_DIFFERS(RemoveDirectoryTreeEx(deepA.c_str(), &remaining), 0u, ERR_TREE_NOT_FOUND);
  WINE_DIFFERS(remaining, 1u, 99u);
  EXPECT_EQ(TreeWide(wbase), before);

  // A tree copy and a removal of the tree's top, which is short: whatever
  // lies within the limit is copied or removed, the rest stays as it was.
  const std::string srcA = base + "\\long";
  const std::string destA = base + "\\copy";  // as long as the source's name
  WideTreeMap fits, stays;
  for (const auto& [rel, bytes] : tree) {
    const bool within = srcA.size() + 1 + rel.size() < MAX_PATH;
    (within ? fits : stays)[rel] = bytes;
  }
  ASSERT_FALSE(fits.empty());
  ASSERT_FALSE(stays.empty());
  EXPECT_EQ(CopyFilesTo(0, destA.c_str(), srcA.c_str(), nullptr, COPY_TREE), ERR_COPY_FAILED);
  EXPECT_EQ(TreeWide(W(destA)), fits);
  EXPECT_EQ(TreeWide(src), tree);

  // The folders holding what stays stay too, and the tree's top.
  const WideText firstStaying = stays.begin()->first;
  for (const auto& [rel, bytes] : tree) {
    if (firstStaying.compare(0, rel.size() + 1, rel + kSep) == 0) stays[rel] = bytes;
  }
  // Each entry the walk met and left counts, with the tree's top; what lies
  // below an entry beyond the limit is never reached.
  size_t met = 1;
  for (const auto& entry : stays) {
    const size_t cut = entry.first.rfind('\\');
    met += cut == WideText::npos || fits.count(entry.first.substr(0, cut)) != 0;
  }
  remaining = 99;
  EXPECT_EQ(RemoveDirectoryTreeEx(srcA.c_str(), &remaining), 0u);
  EXPECT_EQ(remaining, met);
  EXPECT_EQ(TreeWide(src), stays);

  EXPECT_EQ(RemoveDirectoryTreeExW(src.c_str(), &remaining), 0u);
  EXPECT_EQ(remaining, 0u);
  EXPECT_EQ(RemoveDirectoryTreeEx(destA.c_str(), &remaining), 0u);
  EXPECT_EQ(remaining, 0u);
  EXPECT_EQ(ListWide(wbase), std::vector<WideText>{});
}

// ---- Letter case ------------------------------------------------------------------------

// Two spellings of a name: one name to the file system when it folds their
// letters together (Windows upper-cases each unit alone, by its own table),
// two names otherwise.
struct CasePair {
  const char* what;
  std::u16string lower, upper;
  bool windows;  // one name on Windows
  bool wine;     // one name under Wine
};

const CasePair kCases[] = {
    {"ASCII", u"setup", u"SETUP", true, true},
    {"t comma", u"\u021B", u"\u021A", true, true},
    {"iota tonos", u"\u03AF", u"\u038A", true, true},
    {"Armenian ayb", u"\u0561", u"\u0531", true, true},
    {"Cyrillic zhe", u"\u0436", u"\u0416", true, true},
    {"sigma", u"\u03C3", u"\u03A3", true, true},
    {"final sigma, capital sigma", u"\u03C2", u"\u03A3", false, false},
    {"final sigma, sigma", u"\u03C2", u"\u03C3", false, false},
    {"dotless i", u"\u0131", u"I", false, false},
    {"long s", u"\u017F", u"S", false, false},
    {"sharp s", u"\u00DF", u"\u1E9E", false, false},
};

TEST(LetterCase, OtherSpellingsNameTheSameFileOrAnother) {
  const WideText base = W(Scratch());
  ASSERT_TRUE(WriteWide(base + U(u"\\x"), "sentinel"));
  for (size_t n = 0; n < std::size(kCases); ++n) {
    const CasePair& c = kCases[n];
    SCOPED_TRACE(c.what);
    const bool same = support::OnStandin() ? c.windows : c.wine;
    const WideText number = W(std::to_string(n)) + U(u"-");
    const WideText dir = base + kSep + number + U(c.lower);
    const WideText other = base + kSep + number + U(c.upper);
    const WideText file = U(u"\\f-") + U(c.lower) + U(u".txt");
    const WideText otherFile = U(u"\\F-") + U(c.upper) + U(u".TXT");
    ASSERT_EQ(MakeDirectoryPathW(0, (dir + U(u"\\sub")).c_str()), 0u);
    ASSERT_TRUE(WriteWide(dir + file, "file"));
    ASSERT_TRUE(WriteWide(dir + U(u"\\sub\\keep.txt"), "keep"));
    const WideTreeMap tree = TreeWide(dir);

    EXPECT_EQ(PathExistsInW(0, other.c_str()), same ? 1u : 0u);
    EXPECT_EQ(PathExistsInW(0, (dir + otherFile).c_str()), same ? 1u : 0u);
    // Made again in the other spelling: nothing new when it is the same folder.
    EXPECT_EQ(MakeDirectoryPathW(0, (other + U(u"\\SUB")).c_str()), 0u);
    EXPECT_EQ(ListWide(base).size(), same ? 2u : 3u);
    // A tree copied below its other spelling is copied into itself.
    const WideText into = other + U(u"\\new");
    EXPECT_EQ(CopyFilesToW(0, into.c_str(), dir.c_str(), nullptr, COPY_TREE),
              same ? ERR_COPY_INTO_SOURCE : 0u);
    EXPECT_EQ(TreeWide(dir), tree);
    EXPECT_EQ(TreeWide(into), same ? WideTreeMap{} : tree);
    // Removed by the other spelling.
    EXPECT_EQ(DeleteOneFileW((dir + otherFile).c_str()), same ? 0u : ERR_DELETE_NOT_FOUND);
    EXPECT_EQ(ExistsWide(dir + file), !same);
    unsigned remaining = 99;
    EXPECT_EQ(RemoveDirectoryTreeExW(other.c_str(), &remaining), 0u);
    EXPECT_EQ(remaining, 0u);
    EXPECT_EQ(ExistsWide(dir), !same);
    if (!same) {
      EXPECT_EQ(TreeWide(dir), tree);
      EXPECT_EQ(RemoveDirectoryTreeExW(dir.c_str(), &remaining), 0u);
    }
    EXPECT_EQ(ListWide(base), std::vector<WideText>{U(u"x")});
  }
  std::string sentinel;
  EXPECT_TRUE(ReadWide(base + U(u"\\x"), &sentinel));
  EXPECT_EQ(sentinel, "sentinel");
}

}  // namespace
