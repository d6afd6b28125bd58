#include "ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace vela {
namespace testing {
namespace {

std::vector<std::string> mergedEnvironment(const std::vector<std::string>& extra) {
  std::vector<std::string> merged;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string variable(*entry);
    const std::string name = variable.substr(0, variable.find('='));
    bool replaced = false;
    for (const std::string& override : extra) {
      if (override.compare(0, name.size() + 1, name + "=") == 0) replaced = true;
    }
    if (!replaced) merged.push_back(variable);
  }
  merged.insert(merged.end(), extra.begin(), extra.end());
  return merged;
}

std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> out;
  for (std::string& text : texts) out.push_back(&text[0]);
  out.push_back(nullptr);
  return out;
}

}  // namespace

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
                           const std::vector<std::string>& extraEnvironment) {
  // Close-on-exec everywhere: the child keeps only the two ends it is given
  // as its standard input and output, so the end of its output means the end
  // of the child.
  // The input is a socket pair rather than a pipe, so that a byte sent to a
  // child that is already gone fails with EPIPE instead of raising SIGPIPE.
  int input[2];
  int output[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, input) != 0) {
    throw std::runtime_error("socketpair failed");
  }
  if (::pipe2(output, O_CLOEXEC) != 0) {
    ::close(input[0]);
    ::close(input[1]);
    throw std::runtime_error("pipe failed");
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);

  std::vector<std::string> argv = arguments;
  std::vector<std::string> envp = mergedEnvironment(extraEnvironment);
  std::vector<char*> argvPointers = pointers(argv);
  std::vector<char*> envpPointers = pointers(envp);
  const int error = ::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argvPointers.data(),
                                  envpPointers.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(input[0]);
  ::close(output[1]);
  toChild_ = input[1];
  fromChild_ = output[0];
  if (error != 0) {
    pid_ = -1;
    throw std::runtime_error("cannot start " + program + ": " + std::strerror(error));
  }
}

ChildProcess::~ChildProcess() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  if (toChild_ >= 0) ::close(toChild_);
  if (fromChild_ >= 0) ::close(fromChild_);
}

bool ChildProcess::sendByte() {
  const char byte = 'x';
  return ::send(toChild_, &byte, 1, MSG_NOSIGNAL) == 1;
}

bool ChildProcess::hasEnded() {
  if (pid_ > 0) {
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      status_ = status;
    }
  }
  return status_.has_value();
}

std::optional<int> ChildProcess::waitForExit(std::chrono::milliseconds bound) {
  if (hasEnded()) return status_;
  const auto deadline = std::chrono::steady_clock::now() + bound;
  // The child's standard output reaches its end when the last of its threads
  // is gone and the kernel has closed its files. A zero bound looks once.
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd output{fromChild_, POLLIN, 0};
    const int ready = ::poll(&output, 1, static_cast<int>(std::max<int64_t>(left.count(), 0)));
    if (ready > 0) {
      char buffer[256];
      if (::read(fromChild_, buffer, sizeof buffer) == 0) {
        int status = 0;
        if (::waitpid(pid_, &status, 0) != pid_) return std::nullopt;
        pid_ = -1;
        status_ = status;
        return status_;
      }
    } else if (left.count() <= 0) {
      return std::nullopt;  // still running; the destructor kills it
    }
  }
}

std::string describeWaitStatus(int status) {
  if (WIFEXITED(status)) return "exited with " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) {
    return "killed by signal " + std::to_string(WTERMSIG(status)) + " (" +
           strsignal(WTERMSIG(status)) + ")";
  }
  return "ended with wait status " + std::to_string(status);
}

}  // namespace testing
}  // namespace vela
