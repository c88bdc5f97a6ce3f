// The stand-in's own model of the shell-link object, where Wine's object
// answers otherwise and Windows' answer can't be checked here: field limits
// (Wine takes fields of any length and reads long ones back garbled), saves
// without a name or onto a read-only file (Wine saves both, as root), a
// foreign file's link info (Wine reads its base path without the suffix),
// files that are truncated or corrupt, and a description cut inside a
// double-byte character (Wine fills the buffer without a terminator).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "tests/calls.h"
#include "tests/support.h"

namespace {

std::u16string Wide(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

// An object and its file interface.
struct Objects {
  IShellLinkA* link = nullptr;
  IPersistFile* file = nullptr;
  ~Objects() {
    if (file) file->Release();
    if (link) link->Release();
  }
};

// Creates an object and asks it for its file interface; S_OK or the first failure.
HRESULT Create(Objects* o) {
  HRESULT hr = CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                                reinterpret_cast<void**>(&o->link));
  if (FAILED(hr)) return hr;
  return o->link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&o->file));
}

std::string Description(IShellLinkA* link) {
  char text[1024];
  return SUCCEEDED(link->GetDescription(text, sizeof text)) ? text : "<failed>";
}

// Fields longer than the object holds are refused whole, never shortened.
TEST(StandinLink, FieldLimits) {
  ASSERT_EQ(CoInitialize(nullptr), S_OK);
  {
    Objects o;
    ASSERT_EQ(Create(&o), S_OK);
    IShellLinkA* l = o.link;
    const struct {
      const char* name;
      HRESULT (IShellLinkA::*set)(LPCSTR);
      HRESULT (*get)(IShellLinkA*, char*, int);
      size_t longest;  // without the terminator
    } fields[] = {
        {"path", &IShellLinkA::SetPath,
         [](IShellLinkA* x, char* b, int n) { return x->GetPath(b, n, nullptr, 0); }, 259},
        {"working directory", &IShellLinkA::SetWorkingDirectory,
         [](IShellLinkA* x, char* b, int n) { return x->GetWorkingDirectory(b, n); }, 259},
        {"description", &IShellLinkA::SetDescription,
         [](IShellLinkA* x, char* b, int n) { return x->GetDescription(b, n); }, 1023},
        {"arguments", &IShellLinkA::SetArguments,
         [](IShellLinkA* x, char* b, int n) { return x->GetArguments(b, n); }, 1023},
    };
    char got[2048];
    for (const auto& f : fields) {
      SCOPED_TRACE(f.name);
      const std::string longest = "C:\\" + std::string(f.longest - 3, 'x');
      ASSERT_EQ((l->*f.set)(longest.c_str()), S_OK);
      ASSERT_EQ(f.get(l, got, sizeof got), S_OK);
      EXPECT_EQ(std::string(got), longest);

      SetLastError(0);
      EXPECT_EQ((l->*f.set)((longest + "y").c_str()), E_INVALIDARG);
      EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
      EXPECT_EQ((l->*f.set)(nullptr), E_INVALIDARG);
      ASSERT_EQ(f.get(l, got, sizeof got), S_OK);
      EXPECT_EQ(std::string(got), longest);

      // A small buffer gets the start, terminated; none gets nothing.
      std::memset(got, '#', 8);
      ASSERT_EQ(f.get(l, got, 5), S_OK);
      EXPECT_STREQ(got, "C:\\x");
      EXPECT_EQ(got[5], '#');
      EXPECT_EQ(f.get(l, got, 0), E_INVALIDARG);
    }
  }
  CoUninitialize();
}

TEST_F(Cp932, StandinLinkGettersKeepDoubleByteCharactersWholeCp932) {
  ASSERT_EQ(CoInitialize(nullptr), S_OK);
  {
    Objects o;
    ASSERT_EQ(Create(&o), S_OK);
    ASSERT_EQ(o.link->SetDescription("ab\x95\x5c"), S_OK);  // "ab" and one double-byte character
    char got[8];
    ASSERT_EQ(o.link->GetDescription(got, 4), S_OK);
    EXPECT_STREQ(got, "ab");  // not "ab" plus a lone lead byte
    ASSERT_EQ(o.link->GetDescription(got, 5), S_OK);
    EXPECT_STREQ(got, "ab\x95\x5c");
  }
  CoUninitialize();
}

TEST(StandinLink, EmptyLinkAndRefusedSaves) {
  const std::string dir = support::Scratch();
  ASSERT_TRUE(support::WriteFile(dir + "\\locked.lnk", "old"));
  ASSERT_TRUE(SetFileAttributesA((dir + "\\locked.lnk").c_str(), FILE_ATTRIBUTE_READONLY));
  ASSERT_TRUE(CreateDirectoryA((dir + "\\folder.lnk").c_str(), nullptr));
  ASSERT_EQ(CoInitialize(nullptr), S_OK);
  {
    Objects o;
    ASSERT_EQ(Create(&o), S_OK);
    char path[MAX_PATH] = "junk";
    EXPECT_EQ(o.link->GetPath(path, MAX_PATH, nullptr, 0), S_FALSE);
    EXPECT_STREQ(path, "");
    // No file to save to yet.
    EXPECT_EQ(o.file->Save(nullptr, TRUE), HRESULT_FROM_WIN32(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(o.file->Load(nullptr, STGM_READ), E_INVALIDARG);
    const struct {
      const char* name;
      HRESULT expected;
    } refused[] = {
        {"locked.lnk", HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED)},
        {"folder.lnk", HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED)},
        {"bad|name.lnk", HRESULT_FROM_WIN32(ERROR_INVALID_NAME)},
    };
    for (const auto& r : refused) {
      SCOPED_TRACE(r.name);
      EXPECT_EQ(o.file->Save(Wide(dir + "\\" + r.name).c_str(), TRUE), r.expected);
    }
    std::string bytes;
    ASSERT_TRUE(support::ReadFile(dir + "\\locked.lnk", &bytes));
    EXPECT_EQ(bytes, "old");
    // A save leaves its shortcut and nothing else behind.
    ASSERT_EQ(o.file->Save(Wide(dir + "\\empty.lnk").c_str(), TRUE), S_OK);
    EXPECT_EQ(support::List(dir),
              (std::vector<std::string>{"empty.lnk", "folder.lnk", "locked.lnk"}));
  }
  CoUninitialize();
}

// ---- Files that are not what they claim ----------------------------------------

void Put16(std::string* s, unsigned v) {
  s->push_back(static_cast<char>(v & 0xFF));
  s->push_back(static_cast<char>(v >> 8));
}
void Put32(std::string* s, unsigned v) {
  Put16(s, v & 0xFFFF);
  Put16(s, v >> 16);
}
void Set32(std::string* s, size_t at, unsigned v) {
  std::string b;
  Put32(&b, v);
  s->replace(at, 4, b);
}

// A file as other writers make it: an item list, a link info without the
// UTF-16 copies, code-page strings and one extra block.
std::string ForeignFile() {
  std::string f;
  Put32(&f, 0x4C);
  f += std::string("\x01\x14\x02\x00\x00\x00\x00\x00\xC0\x00\x00\x00\x00\x00\x00\x46", 16);
  Put32(&f, 0x01 | 0x02 | 0x04 | 0x10 | 0x20);
  f.append(0x4C - f.size(), '\0');
  Put16(&f, 6);  // item list: one 4-byte item, then the end
  Put16(&f, 4);
  Put16(&f, 0x1F1F);
  Put16(&f, 0);
  const std::string base = "C:\\Tools\\";
  const std::string suffix = "tool.exe";
  const unsigned volumeAt = 0x1C, baseAt = volumeAt + 0x11;
  const unsigned suffixAt = baseAt + static_cast<unsigned>(base.size()) + 1;
  Put32(&f, suffixAt + static_cast<unsigned>(suffix.size()) + 1);
  Put32(&f, 0x1C);
  Put32(&f, 1);
  Put32(&f, volumeAt);
  Put32(&f, baseAt);
  Put32(&f, 0);
  Put32(&f, suffixAt);
  Put32(&f, 0x11);
  Put32(&f, 3);
  Put32(&f, 0x1234);
  Put32(&f, 0x10);
  f.push_back('\0');
  f += base + '\0' + suffix + '\0';
  for (const std::string s : {"Foreign", "C:\\Tools", "-v"}) {
    Put16(&f, static_cast<unsigned>(s.size()));
    f += s;
  }
  Put32(&f, 12);  // an extra block of some other kind
  Put32(&f, 0xA0000099u);
  Put32(&f, 7);
  Put32(&f, 0);
  return f;
}

TEST(StandinLink, LoadsFilesOfOtherWriters) {
  const std::string path = support::Scratch() + "\\foreign.lnk";
  ASSERT_TRUE(support::WriteFile(path, ForeignFile()));
  ASSERT_EQ(CoInitialize(nullptr), S_OK);
  {
    Objects o;
    ASSERT_EQ(Create(&o), S_OK);
    ASSERT_EQ(o.file->Load(Wide(path).c_str(), STGM_READ), S_OK);
    char got[MAX_PATH];
    ASSERT_EQ(o.link->GetPath(got, MAX_PATH, nullptr, 0), S_OK);
    EXPECT_STREQ(got, "C:\\Tools\\tool.exe");
    EXPECT_EQ(Description(o.link), "Foreign");
    ASSERT_EQ(o.link->GetWorkingDirectory(got, MAX_PATH), S_OK);
    EXPECT_STREQ(got, "C:\\Tools");
    ASSERT_EQ(o.link->GetArguments(got, MAX_PATH), S_OK);
    EXPECT_STREQ(got, "-v");
  }
  CoUninitialize();
}

TEST(StandinLink, MalformedFilesFailCleanly) {
  const std::string dir = support::Scratch();
  const std::string path = dir + "\\bad.lnk";
  ASSERT_EQ(CoInitialize(nullptr), S_OK);
  {
    Objects o;
    ASSERT_EQ(Create(&o), S_OK);
    // One of our own files to cut up.
    ASSERT_EQ(o.link->SetPath("C:\\Tools\\tool.exe"), S_OK);
    ASSERT_EQ(o.link->SetWorkingDirectory("C:\\Tools"), S_OK);
    ASSERT_EQ(o.link->SetDescription("kept"), S_OK);
    ASSERT_EQ(o.link->SetArguments("-q"), S_OK);
    ASSERT_EQ(o.file->Save(Wide(path).c_str(), FALSE), S_OK);
    std::string good;
    ASSERT_TRUE(support::ReadFile(path, &good));
    ASSERT_GT(good.size(), 0x4Cu + 0x24u);
    const size_t infoAt = 0x4C;  // no item list in our files

    // Every cut before the closing empty block loses part of a field.
    for (size_t size = 0; size + 4 < good.size(); ++size) {
      ASSERT_TRUE(support::WriteFile(path, good.substr(0, size)));
      ASSERT_EQ(o.file->Load(Wide(path).c_str(), STGM_READ), E_FAIL) << "cut at " << size;
    }
    // Without all or part of that block the fields are whole: such files load.
    for (size_t size = good.size() - 4; size <= good.size(); ++size) {
      ASSERT_TRUE(support::WriteFile(path, good.substr(0, size)));
      ASSERT_EQ(o.file->Load(Wide(path).c_str(), STGM_READ), S_OK) << "cut at " << size;
    }

    std::string f = ForeignFile();
    const size_t foreignInfoAt = 0x4C + 2 + 6;
    const struct {
      const char* what;
      std::string bytes;
    } bad[] = {
        {"empty", ""},
        {"text", "this is not a shortcut at all, just some words in a file"},
        {"header size",
         [&] {
           std::string b = good;
           b[0] = 0x4D;
           return b;
         }()},
        {"class id",
         [&] {
           std::string b = good;
           b[19] ^= 1;
           return b;
         }()},
        {"link info larger than the file",
         [&] {
           std::string b = good;
           Set32(&b, infoAt, 0x7FFFFFF0u);
           return b;
         }()},
        {"link info smaller than its header",
         [&] {
           std::string b = good;
           Set32(&b, infoAt, 8);
           return b;
         }()},
        {"link info header past its end",
         [&] {
           std::string b = good;
           Set32(&b, infoAt + 4, 0x10000);
           return b;
         }()},
        {"local path past the link info",
         [&] {
           std::string b = good;
           Set32(&b, infoAt + 16, 0xFFFFFFF0u);
           return b;
         }()},
        {"UTF-16 path past the link info",
         [&] {
           std::string b = good;
           Set32(&b, infoAt + 28, 0x1000);
           return b;
         }()},
        {"item list past the end",
         [&] {
           std::string b = f;
           b[0x4C] = '\xFF';
           b[0x4D] = '\x7F';
           return b;
         }()},
        {"unterminated local path",
         [&] {
           // The path starts at the suffix, whose terminator is the link
           // info's last byte; overwrite that byte.
           std::string b = f;
           const size_t suffixAt = 0x1C + 0x11 + 10;
           Set32(&b, foreignInfoAt + 16, suffixAt);
           b[foreignInfoAt + suffixAt + 8] = 'x';
           return b;
         }()},
        {"string longer than the file",
         [&] {
           std::string b = good;
           b.resize(b.size() - 4 - 2 - 4);
           Put16(&b, 0xFFFF);
           return b;
         }()},
        {"extra block past the end",
         [&] {
           std::string b = f;
           Set32(&b, b.size() - 16, 0x100);
           return b;
         }()},
        {"path too long for the object",
         [&] {
           std::string b = f;
           const std::string longName(300, 'x');
           // Replace the suffix "tool.exe" by a long name and grow the link info.
           const size_t suffixAt = foreignInfoAt + 0x1C + 0x11 + 10;
           b.replace(suffixAt, 8, longName);
           Set32(&b, foreignInfoAt, 0x1C + 0x11 + 10 + 301);
           return b;
         }()},
    };
    for (const auto& c : bad) {
      SCOPED_TRACE(c.what);
      ASSERT_TRUE(support::WriteFile(path, c.bytes));
      EXPECT_EQ(o.file->Load(Wide(path).c_str(), STGM_READ), E_FAIL);
    }
    // None of it touched the fields.
    char got[MAX_PATH];
    ASSERT_EQ(o.link->GetPath(got, MAX_PATH, nullptr, 0), S_OK);
    EXPECT_STREQ(got, "C:\\Tools\\tool.exe");
    EXPECT_EQ(Description(o.link), "kept");
  }
  CoUninitialize();
  EXPECT_EQ(calls::Holding(), "");
}

}  // namespace
