// Helpers of the shortcut and tool tests, shared between their files.
#pragma once

#include <string>
#include <vector>

#include "tests/support.h"

namespace linkcheck {

// A shortcut's fields as the platform's own shell-link object loads them.
struct LinkFields {
  bool loaded = false;
  std::string path, workdir, description, arguments;
};
LinkFields LoadLink(const std::string& file);
// The shell's path for csidl ("" when it has none).
std::string SpecialFolder(int csidl, support::Caller = {});
// Removes a folder and everything below it (test clean-up).
void RemoveTree(const std::string& windowsPath);

}  // namespace linkcheck

namespace tooltest {

// Runs the tool's program with arguments; its exit status, and what it printed
// on either output stream in *printed.
int RunTool(const std::vector<std::string>& args, std::string* printed);

}  // namespace tooltest
