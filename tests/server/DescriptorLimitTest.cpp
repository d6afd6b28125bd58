// The real server with few file descriptors, flooded with idle connections:
// it stays within its descriptors by closing the oldest idle connection for
// each new one, so a late client is still answered and accepts never fail.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "RawHttpClient.h"
#include "ServerProcess.h"
#include "TemporaryDirectory.h"

namespace vela {
namespace server {
namespace testing {
namespace {

using namespace vela::testing;  // the kit's raw client

constexpr rlim_t kServerDescriptors = 64;
constexpr int kIdleConnections = 150;  // far more than the server has descriptors for

// Starts the server with a descriptor limit of its own (a child inherits
// its parent's) and its standard error in a file.
std::unique_ptr<vela::testing::ServerProcess> startWithFewDescriptors(const std::string& stderrPath) {
  const int errorFile = open(stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const int savedError = dup(STDERR_FILENO);
  rlimit ours{};
  getrlimit(RLIMIT_NOFILE, &ours);
  rlimit few = ours;
  few.rlim_cur = kServerDescriptors;
  dup2(errorFile, STDERR_FILENO);
  setrlimit(RLIMIT_NOFILE, &few);
  vela::testing::ServerProcess::Options options;
  options.extraArguments = {"--threads", "1"};
  std::unique_ptr<vela::testing::ServerProcess> server;
  try {
    server = std::make_unique<vela::testing::ServerProcess>(options);
  } catch (...) {
    server.reset();
  }
  setrlimit(RLIMIT_NOFILE, &ours);
  dup2(savedError, STDERR_FILENO);
  close(savedError);
  close(errorFile);
  return server;
}

TEST(DescriptorLimitTest, IdleConnectionsMakeRoomForALateClient) {
  vela::testing::TemporaryDirectory directory;
  const std::string stderrPath = directory.file("stderr.txt");
  auto server = startWithFewDescriptors(stderrPath);
  ASSERT_TRUE(server) << "server did not start";

  boost::asio::io_context io;
  std::vector<boost::asio::ip::tcp::socket> idle;
  const boost::asio::ip::tcp::endpoint endpoint(boost::asio::ip::make_address("127.0.0.1"),
                                                server->port());
  for (int i = 0; i < kIdleConnections; ++i) {
    idle.emplace_back(io);
    idle.back().connect(endpoint);
  }
  RawHttpClient late(server->port());
  const RawResponse reply = late.send("GET", "/__admin/health");
  EXPECT_EQ(reply.body(), R"({"code":10000,"data":{"status":"ok"}})");
  idle.clear();
  EXPECT_EQ(server->stop(), 0);

  std::ifstream file(stderrPath);
  const std::string errors((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  EXPECT_EQ(errors.find("accept"), std::string::npos) << errors;
}

}  // namespace
}  // namespace testing
}  // namespace server
}  // namespace vela
