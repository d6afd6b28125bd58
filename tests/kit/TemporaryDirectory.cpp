/*
 * Makes a uniquely named folder with mkdtemp, keeps its path for building file names, and deletes
 * the whole tree on destruction.
 */
#include "TemporaryDirectory.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace vela {
namespace testing {

TemporaryDirectory::TemporaryDirectory() {
  const std::string pattern =
      (std::filesystem::temp_directory_path() / "velatable-XXXXXX").string();
  // mkdtemp writes the chosen name over the six X characters, so it needs a writable,
  // null-terminated copy of the pattern.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (!mkdtemp(buffer.data()))
    throw std::runtime_error("cannot make a temporary folder from " + pattern);
  path_ = buffer.data();
}

TemporaryDirectory::~TemporaryDirectory() {
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string TemporaryDirectory::file(const std::string& name) const { return path_ + "/" + name; }

}  // namespace testing
}  // namespace vela
