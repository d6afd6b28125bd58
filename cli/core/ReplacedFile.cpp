#include "ReplacedFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "TypedValue.h"

namespace velatable {

std::string fileProblem(const std::string& action, const std::string& path) {
  return "cannot " + action + " " + path + ": " + std::strerror(errno);
}

ReplacedFile::ReplacedFile(std::string target) : target_(std::move(target)) {
  // Beside the target, so that the rename stays within one file system.
  std::string pattern = target_ + ".partial-XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  const int descriptor = mkstemp(name.data());
  if (descriptor < 0) throw InputError(fileProblem("write", target_));
  // mkstemp makes the file private; the result gets the mode a new file
  // would get, or the mode of the file it replaces.
  struct stat existing;
  mode_t mode = 0;
  if (stat(target_.c_str(), &existing) == 0) {
    mode = existing.st_mode & 07777;
  } else {
    const mode_t mask = umask(0);
    umask(mask);
    mode = 0666 & ~mask;
  }
  fchmod(descriptor, mode);
  close(descriptor);
  temporary_ = name.data();
  out_.open(temporary_, std::ios::binary | std::ios::trunc);
  if (!out_) throw InputError(fileProblem("write", target_));
}

ReplacedFile::~ReplacedFile() {
  if (!committed_) std::remove(temporary_.c_str());
}

void ReplacedFile::commit() {
  out_.close();
  if (!out_) throw InputError(fileProblem("write", target_));
  if (std::rename(temporary_.c_str(), target_.c_str()) != 0)
    throw InputError(fileProblem("write", target_));
  committed_ = true;
}

}  // namespace velatable
