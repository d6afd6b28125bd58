/*
 * Runs the service as a child process and learns its address from its output. The constructor
 * spawns the program with standard output sent to a file, then polls that file until a full first
 * line is there and cuts the address from it. From then on the process id serves to read CPU time
 * from /proc and to stop the child. The scratch directory type gives such files a place that
 * vanishes with its owner.
 */
#include "ServiceProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

extern char** environ;

namespace vela {
namespace bench {
namespace {

constexpr int kStartBoundMs = 10000;
constexpr int kPollMs = 10;
constexpr char kListening[] = "listening on ";

// The first line of the file, waiting at most the bound for the service to
// write it.
std::string firstLine(const std::string& path) {
  // The file is opened afresh on each of up to 1,000 polls, 10 ms apart, as it may still be empty.
  for (int waited = 0; waited < kStartBoundMs; waited += kPollMs) {
    std::ifstream in(path);
    std::string line;
    // Reaching the end of the file while reading means that the newline is not written yet, so a
    // half-written address is read again later.
    if (std::getline(in, line) && !in.eof()) return line;
    usleep(kPollMs * 1000);
  }
  throw std::runtime_error("the service did not say where it listens");
}

}  // namespace

ServiceProcess::ServiceProcess(const std::string& program, const std::string& databasePath,
                               const std::string& outputPath) {
  // Its output goes to a file: a pipe that nobody drains would stall it.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputPath.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<std::string> arguments = {program, "--db", databasePath, "--listen", "127.0.0.1:0"};
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  const int spawned = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    pid_ = -1;
    throw std::runtime_error("cannot start " + program);
  }
  try {
    const std::string line = firstLine(outputPath);
    const size_t at = line.find(kListening);
    if (at == std::string::npos) throw std::runtime_error("unexpected first line: " + line);
    // sizeof counts the closing null, so 14 - 1 skips the 13 characters of the marker.
    address_ = line.substr(at + sizeof kListening - 1);
  } catch (...) {
    // The destructor does not run when a constructor throws, so the child must be stopped and
    // reaped here.
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    throw;
  }
}

ServiceProcess::~ServiceProcess() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  waitpid(pid_, nullptr, 0);
}

double ServiceProcess::cpuSeconds() const {
  std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // Fields after the command name, which is in parentheses and may hold blanks.
  const size_t close = text.rfind(')');
  if (close == std::string::npos) return 0;
  // The text after ") " starts at field 3, the state, which is why the count begins there. With
  // 250 and 50 ticks in fields 14 and 15 and 100 ticks per second, the result is 3 seconds.
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  double ticks = 0;
  for (int index = 3; fields >> field; ++index) {
    if (index == 14 || index == 15) ticks += std::stod(field);  // utime, stime
    if (index == 15) break;
  }
  return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

ScratchDirectory::ScratchDirectory() {
  std::string pattern = (std::filesystem::temp_directory_path() / "vela-bench-XXXXXX").string();
  // mkdtemp replaces the six X characters in place, so pattern holds the real path afterwards.
  if (mkdtemp(pattern.data()) == nullptr)
    throw std::runtime_error("cannot make a scratch directory");
  path_ = pattern;
}

ScratchDirectory::~ScratchDirectory() {
  std::error_code ignored;
  // The error_code form does not throw on a failed removal, as a destructor must not.
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace bench
}  // namespace vela
