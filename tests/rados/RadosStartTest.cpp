// velatable-server --db rados://... at start, on a real cluster
// (scripts/ceph run): a missing pool, an unknown user, a wrong key and a
// key written into the URI are refused with a message that says so and
// never shows the key; a cluster that cannot be reached yet is waited for,
// saying so, as the PostgreSQL backend does.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

struct ServerRun {
  std::string output;  // standard error and standard output
  bool exited = false;
  int status = 0;
};

// Runs the server with --db location until it exits, or until its output
// holds until (when given), or for bound at most; then kills it.
ServerRun runServer(const std::string& location, const std::string& until = "",
              std::chrono::seconds bound = std::chrono::seconds(60)) {
  int pipeEnds[2];
  EXPECT_EQ(pipe(pipeEnds), 0);
  const pid_t child = fork();
  if (child == 0) {
    dup2(pipeEnds[1], 1);
    dup2(pipeEnds[1], 2);
    close(pipeEnds[0]);
    execl(VELA_SERVER_PATH, VELA_SERVER_PATH, "--db", location.c_str(), "--listen", "127.0.0.1:0",
          static_cast<char*>(nullptr));
    _exit(127);
  }
  close(pipeEnds[1]);
  ServerRun run;
  bool ended = false;  // the server closed its output: it is exiting
  const auto deadline = std::chrono::steady_clock::now() + bound;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd wait{pipeEnds[0], POLLIN, 0};
    if (poll(&wait, 1, static_cast<int>(left.count())) <= 0) break;
    char buffer[4096];
    const ssize_t got = read(pipeEnds[0], buffer, sizeof buffer);
    if (got <= 0) {
      ended = true;
      break;
    }
    run.output.append(buffer, static_cast<std::size_t>(got));
    if (!until.empty() && run.output.find(until) != std::string::npos) break;
  }
  close(pipeEnds[0]);
  if (waitpid(child, &run.status, ended ? 0 : WNOHANG) == child) {
    run.exited = true;
  } else {
    kill(child, SIGKILL);
    waitpid(child, &run.status, 0);
  }
  return run;
}

std::string keyOf(const std::string& keyring) {
  std::ifstream in(keyring);
  std::string line;
  while (std::getline(in, line)) {
    const std::size_t at = line.find("key = ");
    if (at != std::string::npos) return line.substr(at + 6);
  }
  return "";
}

class RadosStartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    conf_ = environment("VELA_CEPH_CONF");
    state_ = environment("VELA_CEPH_STATE");
    ASSERT_FALSE(conf_.empty()) << "run through scripts/ceph run";
    key_ = keyOf(state_ + "/keys/vela.keyring");
    ASSERT_FALSE(key_.empty());
  }

  // A file of the test's own, removed with the test's state by scripts/ceph stop.
  std::string write(const std::string& name, const std::string& text) {
    const std::string path = state_ + "/" + name;
    std::ofstream(path) << text;
    return path;
  }

  std::string conf_, state_, key_;
};

TEST_F(RadosStartTest, BadLocationsAreRefusedSayingWhyAndNeverShowingTheKey) {
  // The real key, one letter of its secret (the last bytes) changed.
  std::string wrong = key_;
  char& letter = wrong[wrong.size() - 6];
  letter = letter == 'A' ? 'B' : 'A';
  const std::string wrongKeyring = write("wrong.keyring", "[client.vela]\n\tkey = " + wrong + "\n");
  const struct {
    std::string location;
    const char* says;
  } cases[] = {
      {"rados://absent?conf=" + conf_ + "&id=vela", "has no pool \"absent\""},
      {"rados://vela?conf=" + conf_ + "&id=nobody", "refused client.nobody"},
      {"rados://vela?conf=" + conf_ + "&id=vela&keyring=" + wrongKeyring, "refused client.vela"},
      {"rados://vela?conf=" + conf_ + "&id=vela&key=" + key_, "takes no key"},
      {"rados://vela?conf=" + state_ + "/absent.conf", "cannot read the RADOS configuration"},
  };
  for (const auto& c : cases) {
    const ServerRun run = runServer(c.location);
    ASSERT_TRUE(run.exited) << c.location << ": " << run.output;
    EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) != 0) << c.location;
    EXPECT_NE(run.output.find(c.says), std::string::npos) << c.location << ": " << run.output;
    EXPECT_EQ(run.output.find(key_), std::string::npos) << c.location << ": " << run.output;
    EXPECT_EQ(run.output.find(wrong), std::string::npos) << c.location << ": " << run.output;
  }
}

TEST_F(RadosStartTest, AClusterNotReachableYetIsWaitedFor) {
  // The cluster's configuration with a monitor address where none listens.
  std::ifstream in(conf_);
  std::stringstream text;
  std::string line;
  while (std::getline(in, line)) {
    text << (line.rfind("mon host", 0) == 0 ? "mon host = [v2:10.232.0.10:3399]" : line) << "\n";
  }
  const std::string elsewhere = write("elsewhere.conf", text.str());
  const ServerRun run = runServer("rados://vela?conf=" + elsewhere + "&id=vela", "trying again in 2 s");
  EXPECT_FALSE(run.exited) << run.output;
  EXPECT_NE(run.output.find("cannot be reached"), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find(key_), std::string::npos) << run.output;
}

}  // namespace
