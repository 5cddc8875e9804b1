// What the end-to-end tests of memdeck-cli share: a folder of each test's own, the shell
// quoting of a word, and a run of the program with its output caught in that folder.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "memdeck/saves/psu.h"

namespace memdeck::clitest {

namespace fs = std::filesystem;

struct CliRun {
  int code = -1;  // the exit status; -1 when the program did not exit
  std::string out;
  std::string err;
};

// One word for sh, whatever it holds.
inline std::string Sh(const std::string& text) {
  std::string q = "'";
  for (const char c : text) q += (c == '\'') ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// The file's bytes; empty when it cannot be read.
inline std::vector<uint8_t> Bytes(const fs::path& p) {
  auto b = ReadWholeFile(p);
  return b ? std::move(b).value() : std::vector<uint8_t>();
}

inline std::string Slurp(const fs::path& p) {
  const std::vector<uint8_t> b = Bytes(p);
  return {b.begin(), b.end()};
}

inline void Put(const fs::path& p, const std::vector<uint8_t>& bytes) { ASSERT_TRUE(WriteWholeFile(p, bytes).ok()) << p; }

inline int CountLines(const std::string& s) { return static_cast<int>(std::count(s.begin(), s.end(), '\n')); }

// An empty folder for the running test, named from prefix, this process and the test (a
// parameterised test's "/" made "_"). The fixture removes it in TearDown.
inline fs::path FreshTestDir(const std::string& prefix) {
  std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
  std::replace(test.begin(), test.end(), '/', '_');
  const fs::path dir = fs::temp_directory_path() / (prefix + std::to_string(::getpid()) + "_" + test);
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

// Runs a shell command line (memdeck-cli and its words, already quoted) with no input, its
// output in dir/out and dir/err.
inline CliRun RunInShell(const std::string& line, const fs::path& dir) {
  const std::string full =
      line + " </dev/null >" + Sh((dir / "out").string()) + " 2>" + Sh((dir / "err").string());
  const int status = std::system(full.c_str());
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, Slurp(dir / "out"), Slurp(dir / "err")};
}

}  // namespace memdeck::clitest
