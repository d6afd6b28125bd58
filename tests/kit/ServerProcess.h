// velatable-server as a child process, for tests, tools and benchmarks that
// need the real service on a real socket (the kit's one launcher). The constructor starts it and
// returns once it has printed its "listening on" line; the destructor stops
// it if nobody did. The server also gets SIGTERM when the thread that
// started it ends, so a crashed test leaves no server running: start it
// from a thread that outlives it (the main thread, normally).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace vela {
namespace testing {

class ServerProcess {
 public:
  struct Options {
    // The velatable-server of this build.
    std::string executable = defaultExecutable();
    // A file name or ":memory:"; on a PostgreSQL run, the name of a database
    // of its own (see TestStore.h).
    std::string database = ":memory:";
    // false: --db gets database as it is, whatever store the run names
    // (benchmarks that choose SQLite or PostgreSQL themselves).
    bool onTestStore = true;
    std::string listen = "127.0.0.1:0";
    std::vector<std::string> extraArguments;
    std::chrono::milliseconds startTimeout{10000};
  };

  // The server built beside the tests.
  static std::string defaultExecutable();

  // Throws std::runtime_error when the server cannot be started or has not
  // said where it listens within the start timeout (it is then killed).
  explicit ServerProcess(const Options& options);
  ServerProcess();
  ~ServerProcess();
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  // "http://127.0.0.1:PORT", as the server printed it.
  const std::string& url() const { return url_; }
  std::u16string url16() const;
  uint16_t port() const { return port_; }
  pid_t pid() const { return pid_; }
  bool running() const { return pid_ > 0; }

  // SIGTERM, then waits for the exit. Returns the exit code, or 128 + the
  // signal for a server that a signal ended. A server that has not ended
  // within timeout is killed and std::runtime_error thrown.
  int stop(std::chrono::milliseconds timeout = std::chrono::milliseconds(10000));
  // SIGKILL and reap: the server dies without any clean-up.
  void kill();

 private:
  int waitForExit(std::chrono::milliseconds timeout);
  void readListeningLine(std::chrono::milliseconds timeout);

  pid_t pid_ = -1;
  int stdoutFd_ = -1;
  std::string url_;
  uint16_t port_ = 0;
};

}  // namespace testing
}  // namespace vela
