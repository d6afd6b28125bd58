/*
 * Starts a server program with fork and exec, learns its address from the first line it prints,
 * and ends it by signal. The constructor builds the arguments and a pipe, forks, and has
 * readListeningLine() fill url_ and port_. stop() and kill() both reap the child, close the pipe
 * and set pid_ to -1, which is what running() tests, so a process id that the system may have
 * reused is not signalled later.
 */
#include "ServerProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "TestStore.h"

extern char** environ;

namespace vela {
namespace testing {
namespace {

using Clock = std::chrono::steady_clock;

// Never negative, because poll() takes a negative timeout as no limit at all.
int millisecondsLeft(Clock::time_point deadline) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

int decodeStatus(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // A server ended by SIGKILL (9) gives 137.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

// In the forked child, before exec: only async-signal-safe calls. The
// server goes when the thread that started it goes (a test that crashes
// leaves no server behind), starts with no signal blocked and the stop
// signals at their defaults, and writes its standard output into the pipe.
[[noreturn]] void execServer(pid_t parent, int stdoutFd, char* const* argv) {
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  // Tested after prctl: if the parent ended before that call, no signal would come, but the parent
  // id has changed.
  if (getppid() != parent) _exit(127);
  // Blocked and ignored signals stay so across exec, so the settings of the calling process would
  // otherwise carry over to the server.
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  struct sigaction standard = {};
  standard.sa_handler = SIG_DFL;
  for (int signal : {SIGTERM, SIGINT, SIGPIPE}) sigaction(signal, &standard, nullptr);
  // The descriptor made by dup2 lacks O_CLOEXEC, so it stays open across exec while the pipe's own
  // two close.
  if (dup2(stdoutFd, STDOUT_FILENO) < 0) _exit(127);
  execve(argv[0], argv, environ);
  _exit(127);
}

}  // namespace

std::string ServerProcess::defaultExecutable() {
#ifdef VELA_SERVER_EXECUTABLE
  return VELA_SERVER_EXECUTABLE;
#else
  return "";  // this build has none: callers name the program
#endif
}

ServerProcess::ServerProcess() : ServerProcess(Options{}) {}

ServerProcess::ServerProcess(const Options& options) {
  std::vector<std::string> arguments = {options.executable, "--db",
      options.onTestStore ? storeFor(options.database) : options.database,
                                        "--listen", options.listen};
  arguments.insert(arguments.end(), options.extraArguments.begin(), options.extraArguments.end());
  // Built before the fork, since allocating in the child is not async-signal-safe. The pointers
  // refer into arguments, which must not change from here on.
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);

  // Tested here because the child could not say why exec failed; the parent would only see the
  // pipe end. An empty executable name stops here too.
  if (access(options.executable.c_str(), X_OK) != 0) {
    throw std::runtime_error("cannot run " + options.executable + ": " + std::strerror(errno));
  }
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) {
    throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
  }
  const pid_t parent = getpid();
  pid_ = fork();
  if (pid_ == 0) execServer(parent, pipeFds[1], argv.data());
  // Saved because close() may overwrite errno.
  const int forkError = errno;
  // With the parent's write end closed, read() returns 0 when the server ends early, instead of
  // the wait lasting until the timeout.
  close(pipeFds[1]);
  if (pid_ < 0) {
    close(pipeFds[0]);
    throw std::runtime_error(std::string("fork: ") + std::strerror(forkError));
  }
  stdoutFd_ = pipeFds[0];
  try {
    readListeningLine(options.startTimeout);
  } catch (...) {
    // The destructor does not run when the constructor throws, so the child is reaped and the pipe
    // closed here.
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
  // One deadline for the whole line, so interrupted or partial reads do not extend the wait.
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
  if (line.compare(0, kPrefix.size(), kPrefix) != 0)
    throw std::runtime_error("unexpected first line: " + line);
  url_ = line.substr(kPrefix.size());
  // Searched from the end, as the URL has an earlier colon after its scheme. Text that is not a
  // number makes stoi throw, and the constructor then kills the server.
  port_ = static_cast<uint16_t>(std::stoi(url_.substr(url_.rfind(':') + 1)));
}

// Returns the raw wait status, meant for decodeStatus(), or -1 when time ran out; resetting pid_
// is left to the caller.
int ServerProcess::waitForExit(std::chrono::milliseconds timeout) {
  const Clock::time_point deadline = Clock::now() + timeout;
  // The descriptor becomes readable when the process ends, so poll() can wait with a timeout,
  // which waitpid() does not offer.
  const int pidFd = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
  int status = 0;
  if (pidFd >= 0) {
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
  pid_ = -1;
  close(stdoutFd_);
  stdoutFd_ = -1;
  return decodeStatus(status);
}

void ServerProcess::kill() {
  if (!running()) return;
  ::kill(pid_, SIGKILL);
  int status = 0;
  // Needs no timeout, as SIGKILL cannot be caught or ignored; without this call the child would
  // remain as a zombie.
  waitpid(pid_, &status, 0);
  pid_ = -1;
  if (stdoutFd_ >= 0) close(stdoutFd_);
  stdoutFd_ = -1;
}

}  // namespace testing
}  // namespace vela
