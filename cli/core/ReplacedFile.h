// A file that is written whole or not at all: the text goes to a temporary
// file beside the target, which replaces the target only on commit(). A
// command that fails half way leaves the target as it was.
#pragma once

#include <fstream>
#include <string>

namespace velatable {

class ReplacedFile {
 public:
  // Creates the temporary file in the target's folder; throws InputError
  // with the system's reason when it cannot.
  explicit ReplacedFile(std::string target);
  // Without commit(), removes the temporary file.
  ~ReplacedFile();
  ReplacedFile(const ReplacedFile&) = delete;
  ReplacedFile& operator=(const ReplacedFile&) = delete;

  std::ostream& stream() { return out_; }
  // Flushes, closes and renames over the target; throws InputError with
  // the system's reason when any step fails.
  void commit();

 private:
  std::string target_;
  std::string temporary_;
  std::ofstream out_;
  bool committed_ = false;
};

// "cannot write F: No space left on device" from errno.
std::string fileProblem(const std::string& action, const std::string& path);

}  // namespace velatable
