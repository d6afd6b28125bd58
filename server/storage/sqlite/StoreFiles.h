// What the store tools need of the file system, with errors that name the
// file and say why.
#pragma once

#include <sys/stat.h>

#include <optional>
#include <string>

namespace vela {
namespace server {

// The file's status, or nothing when there is no such file; any other
// failure throws std::runtime_error.
std::optional<struct stat> fileStatus(const std::string& path);

// Throws std::runtime_error unless path is an existing regular file.
void requireStoreFile(const std::string& path);

// Forces the file's content, or a folder's entries, to disk.
void syncToDisk(const std::string& path);

// The folder that holds path ("." for a bare name).
std::string folderOf(const std::string& path);

}  // namespace server
}  // namespace vela
