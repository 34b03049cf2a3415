// A private temporary folder for one test, removed with everything in it.
#pragma once

#include <filesystem>
#include <string>

namespace hv::test {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& Path() const { return path_; }
  // A path inside the folder, with the system's own separators ("a/b" becomes
  // a\b on Windows).
  std::string operator/(const std::string& name) const { return (path_ / name).make_preferred().string(); }

 private:
  std::filesystem::path path_;
};

// Whole file as bytes; empty when missing.
std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes);

}  // namespace hv::test
