// A directory of a test's own on the real disk, for the tests of code that
// reaches the host's files.
//
//   test::TempDir dir_{"nbbell"};
//   std::ofstream(dir_ / "NTRBMSGS.DTA") << "x";
#pragma once

#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

namespace nb::test {

// A fresh directory under /tmp, made when the object is and removed with
// everything in it when the object goes. Its name starts with the prefix,
// so that what a crashed test leaves behind says whose it was. A directory
// that cannot be made throws, which fails the test that wanted it.
class TempDir {
 public:
  explicit TempDir(const std::string& prefix = "nbtest") {
    std::string pattern = "/tmp/" + prefix + "-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
      throw std::runtime_error("mkdtemp " + pattern + ": " + std::strerror(errno));
    }
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::string string() const { return path_.string(); }
  // A name inside it.
  std::filesystem::path operator/(const std::filesystem::path& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

}  // namespace nb::test
