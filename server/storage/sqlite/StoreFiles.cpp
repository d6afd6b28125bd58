/*
 * Looks up and flushes paths through POSIX calls and splits off a path's folder, sharing no state.
 * The regular-file check builds on the status lookup, where only ENOENT counts as absence: a
 * folder that denies access throws instead of reading as no store.
 */
#include "storage/sqlite/StoreFiles.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace vela {
namespace server {

std::optional<struct stat> fileStatus(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) == 0) return status;
  if (errno == ENOENT) return std::nullopt;
  throw std::runtime_error("cannot reach " + path + ": " + std::strerror(errno));
}

void requireStoreFile(const std::string& path) {
  const std::optional<struct stat> status = fileStatus(path);
  if (!status) throw std::runtime_error("no store at " + path);
  if (!S_ISREG(status->st_mode)) throw std::runtime_error(path + " is not a file");
}

void syncToDisk(const std::string& path) {
  const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0 || ::fsync(descriptor) != 0) {
    // Saved before close, which may overwrite errno and so change the reported reason.
    const int error = errno;
    if (descriptor >= 0) ::close(descriptor);
    throw std::runtime_error("cannot write " + path + " to disk: " + std::strerror(error));
  }
  ::close(descriptor);
}

std::string folderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  // "/a.db" gives "/", because substr(0, 0) would be empty; "/x/a.db" gives "/x".
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace server
}  // namespace vela
