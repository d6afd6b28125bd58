/*
 * Runs the server as a child process with its standard output on a pipe. The constructor returns
 * only after the child has printed its listening line, from which the URL and port are taken, so a
 * constructed object can be used at once. stop() asks the child to end and falls back to kill() on
 * a timeout; kill() also cleans up after a failed start. Both reap the child and then reset the
 * process id and pipe descriptor to -1.
 */
#include "ServerProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace vela {
namespace testing {
namespace {

using Clock = std::chrono::steady_clock;

// Never goes below zero, because poll() takes a negative timeout as a wait without end.
int millisecondsLeft(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

// Follows the shell's convention: a normal exit keeps its code, and death by signal 9 gives 128 +
// 9 = 137.
int decodeStatus(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

// The child starts with no signal blocked and the stop signals at their
// defaults, whatever the test process has done with its own.
class SpawnAttributes {
 public:
  SpawnAttributes() {
    posix_spawnattr_init(&attributes_);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes_, &none);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGTERM);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes_, &defaults);
    // The setters above only store their sets; without these flags posix_spawn would ignore them.
    posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  }
  ~SpawnAttributes() { posix_spawnattr_destroy(&attributes_); }
  const posix_spawnattr_t* get() const { return &attributes_; }

 private:
  posix_spawnattr_t attributes_;
};

}  // namespace

std::string ServerProcess::defaultExecutable() { return VELA_SERVER_EXECUTABLE; }

ServerProcess::ServerProcess() : ServerProcess(Options{}) {}

ServerProcess::ServerProcess(const Options& options) {
  std::vector<std::string> arguments = {options.executable, "--db", options.database, "--listen", options.listen};
  arguments.insert(arguments.end(), options.extraArguments.begin(), options.extraArguments.end());
  std::vector<char*> argv;
  // argv points into the strings of arguments, so that vector must stay unchanged until
  // posix_spawn has returned.
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);

  int pipeFds[2];
  // Close-on-exec keeps the original pipe ends out of the new program. The copy that dup2 puts on
  // standard output does not carry the flag and stays open.
  if (pipe2(pipeFds, O_CLOEXEC) != 0) throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
  SpawnAttributes attributes;
  const int rc = posix_spawn(&pid_, options.executable.c_str(), &actions, attributes.get(), argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent must give up its write end, or read() would never report end of file when the child
  // dies early.
  close(pipeFds[1]);
  if (rc != 0) {
    close(pipeFds[0]);
    pid_ = -1;
    // posix_spawn returns its error number, so the message uses rc and not errno.
    throw std::runtime_error("cannot start " + options.executable + ": " + std::strerror(rc));
  }
  stdoutFd_ = pipeFds[0];
  try {
    readListeningLine(options.startTimeout);
  } catch (...) {
    // No destructor runs for an object whose constructor throws, so the child and the pipe have to
    // be released here.
    kill();
    throw;
  }
}

ServerProcess::~ServerProcess() {
  if (!running()) return;
  try {
    stop();
  } catch (...) {
    // stop() has already killed it.
  }
}

std::u16string ServerProcess::url16() const { return std::u16string(url_.begin(), url_.end()); }

void ServerProcess::readListeningLine(std::chrono::milliseconds timeout) {
  static const std::string kPrefix = "listening on ";
  // One deadline covers the whole loop, so output that arrives in pieces does not extend the wait.
  const Clock::time_point deadline = Clock::now() + timeout;
  std::string text;
  while (text.find('\n') == std::string::npos) {
    pollfd readable{stdoutFd_, POLLIN, 0};
    const int ready = poll(&readable, 1, millisecondsLeft(deadline));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) throw std::runtime_error("the server did not say where it listens in time");
    char buffer[256];
    const ssize_t count = read(stdoutFd_, buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) throw std::runtime_error("the server ended before it listened: " + text);
    text.append(buffer, static_cast<std::size_t>(count));
  }
  const std::string line = text.substr(0, text.find('\n'));
  if (line.compare(0, kPrefix.size(), kPrefix) != 0) throw std::runtime_error("unexpected first line: " + line);
  url_ = line.substr(kPrefix.size());
  // The last colon is the one before the port: a URL ending in ":8080" gives 8080. stoi throws if
  // no number follows, and the constructor then kills the child.
  port_ = static_cast<uint16_t>(std::stoi(url_.substr(url_.rfind(':') + 1)));
}

// Returns the raw wait status, or -1 if time runs out, in which case the child is not yet reaped.
int ServerProcess::waitForExit(std::chrono::milliseconds timeout) {
  const Clock::time_point deadline = Clock::now() + timeout;
  const int pidFd = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
  int status = 0;
  if (pidFd >= 0) {
    // A pidfd becomes readable when its process ends, so poll() can wait for the exit with a
    // timeout, which waitpid() lacks.
    pollfd ended{pidFd, POLLIN, 0};
    int ready;
    do {
      ready = poll(&ended, 1, millisecondsLeft(deadline));
    } while (ready < 0 && errno == EINTR);
    close(pidFd);
    if (ready <= 0) return -1;
    waitpid(pid_, &status, 0);
    return status;
  }
  // Without pidfd (old kernels): ask until the deadline.
  while (waitpid(pid_, &status, WNOHANG) == 0) {
    if (millisecondsLeft(deadline) == 0) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return status;
}

int ServerProcess::stop(std::chrono::milliseconds timeout) {
  if (!running()) throw std::logic_error("the server is not running");
  ::kill(pid_, SIGTERM);
  const int status = waitForExit(timeout);
  if (status < 0) {
    kill();
    throw std::runtime_error("the server did not stop within the timeout");
  }
  // Once reaped, the number may be given to another process, so it must not be signalled again.
  pid_ = -1;
  close(stdoutFd_);
  stdoutFd_ = -1;
  return decodeStatus(status);
}

void ServerProcess::kill() {
  if (!running()) return;
  ::kill(pid_, SIGKILL);
  int status = 0;
  // SIGKILL cannot be caught or ignored, so this wait has no timeout.
  waitpid(pid_, &status, 0);
  pid_ = -1;
  if (stdoutFd_ >= 0) close(stdoutFd_);
  stdoutFd_ = -1;
}

}  // namespace testing
}  // namespace vela
