// A fresh folder per test, removed with everything in it afterwards.
#pragma once

#include <string>
#include <vector>

#include "support/bmp_bytes.h"

namespace bmptrace::testing {

class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }
  // Writes `bytes` to a file of that name and returns its path.
  std::string Write(const std::string& name, const Bytes& bytes) const;
  // The names of the folder's entries, sorted, hidden ones included: what a
  // test checks for left-over temporary files.
  std::vector<std::string> Names(const std::string& subfolder = "") const;

 private:
  std::string path_;
};

bool FileExists(const std::string& path);
Bytes ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, const Bytes& bytes);

}  // namespace bmptrace::testing
