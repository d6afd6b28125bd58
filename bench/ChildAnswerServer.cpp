/*
 * Forks a child that runs the scripted service and ties the two processes together with two pipes.
 * The child sends its port and address count once through the first; the second carries no data,
 * and its closing tells the child to stop.
 */
#include "ChildAnswerServer.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

namespace vela {
namespace bench {
namespace {

// The child: serve, report the port, then wait until the parent closes the
// control pipe (or dies, which closes it too).
struct Listening {
  uint16_t port;
  int addressCount;
};

[[noreturn]] void serveInChild(const testing::PathAnswers& answers, int threads,
                               int extraAddresses, int portFd, int controlFd) {
  // Covers a parent that dies without running the destructor.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  int status = 0;
  {
    testing::ScriptedService::Options options;
    options.byPath = answers;
    options.threads = threads;
    options.extraAddresses = extraAddresses;
    options.record = false;
    testing::ScriptedService server(options);
    const Listening listening{server.port(), server.addressCount()};
    if (write(portFd, &listening, sizeof listening) != static_cast<ssize_t>(sizeof listening))
      status = 1;
    close(portFd);
    char byte;
    // read blocks while the parent holds its end open and returns 0 once it is closed.
    while (status == 0 && read(controlFd, &byte, 1) > 0) {
    }
  }
  // The block above has already destroyed the server. _exit then skips the exit handlers and the
  // stdio buffers copied from the parent, which would otherwise run or be flushed twice.
  _exit(status);
}

}  // namespace

ChildAnswerServer::ChildAnswerServer(const testing::PathAnswers& answers, int threads,
                                     int extraAddresses) {
  int portPipe[2];
  int controlPipe[2];
  if (pipe(portPipe) != 0) throw std::runtime_error("pipe failed");
  if (pipe(controlPipe) != 0) throw std::runtime_error("pipe failed");
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    close(portPipe[0]);
    // A write end left open in the child would keep its own read from ever seeing the close.
    close(controlPipe[1]);
    serveInChild(answers, threads, extraAddresses, portPipe[1], controlPipe[0]);
  }
  // With this copy closed, the read below returns 0 instead of hanging if the child ends without
  // reporting.
  close(portPipe[1]);
  close(controlPipe[0]);
  controlFd_ = controlPipe[1];
  Listening listening{};
  const ssize_t got = read(portPipe[0], &listening, sizeof listening);
  close(portPipe[0]);
  if (got != static_cast<ssize_t>(sizeof listening)) {
    throw std::runtime_error("the answer server did not start");
  }
  port_ = listening.port;
  addressCount_ = listening.addressCount;
}

ChildAnswerServer::~ChildAnswerServer() {
  // Closing comes first, as the child waits for it and waitpid waits for the child.
  if (controlFd_ >= 0) close(controlFd_);
  if (pid_ > 0) waitpid(pid_, nullptr, 0);
}

}  // namespace bench
}  // namespace vela
