// B12: what keys and TLS cost. The same server (SQLite file, full
// durability) four ways: plain; --auth required; TLS; both. Clients on
// keep-alive connections run small reads (getRow of one row) and addRows
// batches of 1,000 rows, each writer on its own table (one table's single
// writer would cap the batches whatever keys or TLS cost), the four
// configurations alternating phase by phase in one run, their order rotated
// each round; then the rate of new connections (connect, handshake, one
// health check, close), plain against TLS.
//
//   vela-bench-keys --server PATH [--seconds S] [--rounds N] [--readers N]
//                   [--writers N] [--report FILE]
//
// Every figure is the median over the rounds; every ratio the median of the
// rounds' ratios, each against plain in the same round. Prints a Markdown section,
// also written to FILE.
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <iostream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "FlagPairs.h"
#include "ProcessUsage.h"
#include "ServerProcess.h"
#include "TemporaryDirectory.h"
#include "TestCertificates.h"
#include "engine/Fixed.h"

namespace vela {
namespace bench {
namespace {

namespace net = boost::asio;
namespace http = boost::beast::http;
using Clock = std::chrono::steady_clock;
using testing::ServerProcess;

struct Options {
  std::string server;
  std::string report;
  double seconds = 2;
  int rounds = 3;
  int readers = 8;
  int writers = 8;
};

Options parse(int argc, char** argv) {
  Options options;
  readFlagPairs(argc, argv,
                {
                    {"--server", [&](const std::string& v) { options.server = v; }},
                    {"--report", [&](const std::string& v) { options.report = v; }},
                    {"--seconds", [&](const std::string& v) { options.seconds = std::stod(v); }},
                    {"--rounds", [&](const std::string& v) { options.rounds = std::max(1, std::stoi(v)); }},
                    {"--readers", [&](const std::string& v) { options.readers = std::stoi(v); }},
                    {"--writers", [&](const std::string& v) { options.writers = std::stoi(v); }},
                });
  if (options.server.empty()) throw std::runtime_error("usage: vela-bench-keys --server PATH");
  return options;
}

// One configuration of the server and how a client reaches it.
struct Setup {
  std::string name;
  bool auth = false;
  bool tls = false;
  std::unique_ptr<ServerProcess> server;
  std::string key;  // with auth
};

// One keep-alive connection, plain or TLS, presenting the setup's key.
class Connection {
 public:
  Connection(const Setup& setup, net::ssl::context& tls) : setup_(setup) {
    const net::ip::tcp::endpoint to(net::ip::make_address("127.0.0.1"), setup.server->port());
    if (setup.tls) {
      secure_ = std::make_unique<boost::beast::ssl_stream<boost::beast::tcp_stream>>(io_, tls);
      secure_->next_layer().connect(to);
      secure_->next_layer().socket().set_option(net::ip::tcp::no_delay(true));
      secure_->handshake(net::ssl::stream_base::client);
    } else {
      plain_ = std::make_unique<boost::beast::tcp_stream>(io_);
      plain_->connect(to);
      plain_->socket().set_option(net::ip::tcp::no_delay(true));
    }
  }

  // Throws unless the answer is {"code":10000,...}.
  void call(http::verb method, const std::string& target, const std::string& body) {
    http::request<http::string_body> request(method, target, 11);
    request.set(http::field::host, "localhost");
    if (!setup_.key.empty()) request.set(http::field::authorization, "Bearer " + setup_.key);
    request.body() = body;
    request.prepare_payload();
    http::response<http::string_body> response;
    if (secure_) {
      http::write(*secure_, request);
      http::read(*secure_, buffer_, response);
    } else {
      http::write(*plain_, request);
      http::read(*plain_, buffer_, response);
    }
    if (response.body().rfind("{\"code\":10000", 0) != 0)
      throw std::runtime_error(target + ": " + response.body().substr(0, 200));
  }

 private:
  const Setup& setup_;
  net::io_context io_;
  std::unique_ptr<boost::beast::tcp_stream> plain_;
  std::unique_ptr<boost::beast::ssl_stream<boost::beast::tcp_stream>> secure_;
  boost::beast::flat_buffer buffer_;
};

std::string field(const char* name, int type, const std::string& value) {
  return "{\"name\":\"" + std::string(name) + "\",\"type\":" + std::to_string(type) +
         ",\"value\":\"" + value + "\"}";
}

// 1,000 rows of four typed fields, keys unique to (writer, batch).
std::string batchBody(int writer, long batch) {
  std::string body = "{\"owner\":\"bench\",\"rows\":[";
  for (int r = 0; r < 1000; ++r) {
    if (r) body += ',';
    body += "{\"partition\":\"w" + std::to_string(writer) + "\",\"rowKey\":\"k" +
            std::to_string(batch) + "-" + std::to_string(r) + "\",\"etag\":\"\",\"fields\":[" +
            field("name", 0, "person " + std::to_string(r)) + "," +
            field("n", 1, std::to_string(r % 100)) + "," +
            field("score", 2, std::to_string(r) + ".5") + "," +
            field("active", 3, r % 2 ? "true" : "false") + "]}";
  }
  return body + "]}";
}

const char kGetRow[] = R"({"owner":"bench","partition":"r","rowKeys":["k7"]})";

struct Phase {
  double perSecond = 0;
  double p99Micros = 0;
  // The server's CPU per request: steadier than throughput on a machine that
  // other work shares.
  double serverCpuMicros = 0;
};

// threads clients, each on its own connection, sending the body that
// bodyOf(thread, count) makes (not timed) to targetOf(thread) for the
// phase's seconds.
template <typename Target, typename Body>
Phase runPhase(const Setup& setup, net::ssl::context& tls, int threads, double seconds,
               Target targetOf, Body bodyOf) {
  std::vector<std::vector<double>> latencies(static_cast<std::size_t>(threads));
  std::atomic<bool> failed{false};
  std::vector<std::thread> clients;
  const double cpuBefore = testing::cpuSeconds(setup.server->pid());
  const auto end = Clock::now() + std::chrono::duration<double>(seconds);
  for (int t = 0; t < threads; ++t) {
    clients.emplace_back([&, t] {
      try {
        Connection connection(setup, tls);
        const std::string target = targetOf(t);
        for (long n = 0; Clock::now() < end; ++n) {
          const std::string body = bodyOf(t, n);
          const auto start = Clock::now();
          connection.call(http::verb::post, target, body);
          latencies[static_cast<std::size_t>(t)].push_back(
              std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        }
      } catch (const std::exception& error) {
        std::cerr << "b12 " << setup.name << ": " << error.what() << std::endl;
        failed = true;
      }
    });
  }
  for (std::thread& client : clients) client.join();
  if (failed) throw std::runtime_error("requests failed");
  const double cpu = testing::cpuSeconds(setup.server->pid()) - cpuBefore;
  std::vector<double> all;
  for (const auto& one : latencies) all.insert(all.end(), one.begin(), one.end());
  std::sort(all.begin(), all.end());
  Phase phase;
  phase.perSecond = static_cast<double>(all.size()) / seconds;
  phase.p99Micros = all.empty() ? 0 : all[std::min(all.size() - 1, all.size() * 99 / 100)];
  phase.serverCpuMicros = all.empty() ? 0 : cpu * 1e6 / static_cast<double>(all.size());
  return phase;
}

// New connections per second from threads clients: connect, handshake when
// TLS, one health check, close.
double connectionRate(const Setup& setup, net::ssl::context& tls, int threads, double seconds) {
  std::atomic<long> made{0};
  std::vector<std::thread> clients;
  const auto end = Clock::now() + std::chrono::duration<double>(seconds);
  for (int t = 0; t < threads; ++t) {
    clients.emplace_back([&] {
      while (Clock::now() < end) {
        Connection connection(setup, tls);
        connection.call(http::verb::get, "/__admin/health", "");
        ++made;
      }
    });
  }
  for (std::thread& client : clients) client.join();
  return static_cast<double>(made.load()) / seconds;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// The median of the rounds' ratios of figures to base, round by round.
double pairedRatio(const std::vector<double>& figures, const std::vector<double>& base) {
  std::vector<double> ratios;
  for (std::size_t round = 0; round < figures.size(); ++round) {
    ratios.push_back(figures[round] / base[round]);
  }
  return median(ratios);
}

std::string makeKey(const Options& options, const std::string& database) {
  const std::string command =
      options.server + " keys create --db '" + database + "' --owner bench 2>/dev/null";
  std::FILE* pipe = popen(command.c_str(), "r");
  char buffer[256] = {};
  const std::size_t count = std::fread(buffer, 1, sizeof buffer - 1, pipe);
  pclose(pipe);
  std::string key(buffer, count);
  while (!key.empty() && key.back() == '\n') key.pop_back();
  if (key.rfind("vk_", 0) != 0) throw std::runtime_error("no key made");
  return key;
}

void run(const Options& options) {
  testing::TemporaryDirectory folder;
  const testing::TestCertificates certificates = testing::makeCertificates(folder.path());
  net::ssl::context tls(net::ssl::context::tls_client);
  tls.load_verify_file(certificates.caFile);
  tls.set_verify_mode(net::ssl::verify_peer);

  std::vector<Setup> setups;
  for (const auto& [name, auth, secure] :
       {std::tuple<const char*, bool, bool>{"plain", false, false},
        {"keys", true, false}, {"TLS", false, true}, {"keys + TLS", true, true}}) {
    Setup setup;
    setup.name = name;
    setup.auth = auth;
    setup.tls = secure;
    const std::string database = folder.file(std::to_string(setups.size()) + ".db");
    ServerProcess::Options server;
    server.executable = options.server;
    server.database = database;
    if (auth) {
      setup.key = makeKey(options, database);
      server.extraArguments = {"--auth", "required"};
    }
    if (secure) {
      server.extraArguments.insert(server.extraArguments.end(),
                                   {"--tls-cert", certificates.certificateFile, "--tls-key",
                                    certificates.keyFile});
    }
    setup.server = std::make_unique<ServerProcess>(server);
    Connection admin(setup, tls);
    admin.call(http::verb::post, "/thirdtable/namespace/b9?owner=bench", "null");
    admin.call(http::verb::post, "/thirdtable/table/b9/t?owner=bench", "null");
    admin.call(http::verb::post, "/thirdtable/table/b9/t/row/batch",
               R"({"owner":"bench","rows":[{"partition":"r","rowKey":"k7","etag":"","fields":[]}]})");
    for (int writer = 0; writer < options.writers; ++writer) {
      admin.call(http::verb::post,
                 "/thirdtable/table/b9/w" + std::to_string(writer) + "?owner=bench", "null");
    }
    setups.push_back(std::move(setup));
  }

  const std::size_t count = setups.size();
  std::vector<std::vector<double>> readRate(count), readP99(count), readCpu(count),
      writeRate(count), writeP99(count), writeCpu(count), connections(count);
  std::vector<long> batchesSoFar(count, 0);
  for (int round = 0; round < options.rounds; ++round) {
    for (std::size_t i = 0; i < count; ++i) {
      // Rotated: no configuration always runs first, or after the same one.
      const std::size_t s = (i + static_cast<std::size_t>(round)) % count;
      const Setup& setup = setups[s];
      const Phase reads = runPhase(setup, tls, options.readers, options.seconds,
                                   [](int) { return std::string("/thirdtable/table/b9/t/rowkeys"); },
                                   [](int, long) { return std::string(kGetRow); });
      readRate[s].push_back(reads.perSecond);
      readP99[s].push_back(reads.p99Micros);
      readCpu[s].push_back(reads.serverCpuMicros);
      const long base = batchesSoFar[s];
      // No writer sends a million batches in one phase: keys stay unique.
      const Phase writes = runPhase(setup, tls, options.writers, options.seconds,
                                    [](int writer) {
                                      return "/thirdtable/table/b9/w" + std::to_string(writer) +
                                             "/row/batch";
                                    },
                                    [base](int writer, long n) { return batchBody(writer, base + n); });
      batchesSoFar[s] += 1000000;
      writeRate[s].push_back(writes.perSecond);
      writeP99[s].push_back(writes.p99Micros);
      writeCpu[s].push_back(writes.serverCpuMicros);
      connections[s].push_back(connectionRate(setup, tls, options.readers, options.seconds / 2));
    }
  }

  std::ostringstream out;
  out << "\n## B12: what keys and TLS cost\n\n"
      << "`vela-bench-keys` starts `velatable-server` four ways on SQLite files (full durability): "
         "plain, `--auth required`, TLS (`--tls-cert`, an ECDSA P-256 certificate), and both, and "
         "runs the same clients against each in turn, phase by phase ("
      << options.rounds << " rounds of " << fixed(options.seconds, 1)
      << " s per measure; medians): " << options.readers << " readers on keep-alive connections "
      << "sending `getRow` of one row, " << options.writers
      << " writers sending `addRows` of 1,000 rows, each to its own table, and new connections (connect, handshake with "
         "TLS, one health check, close) from " << options.readers
      << " threads; the configurations' order rotates each round. Ratios are the median of the "
         "rounds' ratios against plain in the same round.\n\n"
      << "| server | getRow/s | ratio | p99 µs | server CPU µs/getRow | ratio | batches of 1,000/s | "
         "ratio | p99 µs | server CPU µs/batch | ratio | new connections/s | ratio |\n"
         "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n";
  const double conn0 = median(connections[0]);
  for (std::size_t s = 0; s < count; ++s) {
    out << "| " << setups[s].name << " | " << fixed(median(readRate[s]), 0) << " | "
        << fixed(pairedRatio(readRate[s], readRate[0])) << "× | " << fixed(median(readP99[s]), 0) << " | "
        << fixed(median(readCpu[s]), 1) << " | " << fixed(pairedRatio(readCpu[s], readCpu[0])) << "× | "
        << fixed(median(writeRate[s]), 1) << " | " << fixed(pairedRatio(writeRate[s], writeRate[0]))
        << "× | " << fixed(median(writeP99[s]), 0) << " | " << fixed(median(writeCpu[s]), 0)
        << " | " << fixed(pairedRatio(writeCpu[s], writeCpu[0])) << "× | "
        << fixed(median(connections[s]), 0) << " | " << fixed(pairedRatio(connections[s], connections[0]))
        << "× |\n";
  }
  // A cost as the share of throughput lost: from the requests per second,
  // and from the server's CPU per request (what the throughput of a busy
  // server follows).
  const auto lost = [](double ratio) { return fixed((1 - ratio) * 100, 1) + " %"; };
  out << "\nKeys with keep-alive connections (target: under 5 %): getRow "
      << lost(pairedRatio(readRate[1], readRate[0])) << " of requests/s, "
      << lost(1 / pairedRatio(readCpu[1], readCpu[0])) << " by server CPU; batches "
      << lost(pairedRatio(writeRate[1], writeRate[0])) << " of requests/s, "
      << lost(1 / pairedRatio(writeCpu[1], writeCpu[0])) << " by server CPU. TLS for batches of 1,000 "
      << "(target: under 25 %): " << lost(pairedRatio(writeRate[2], writeRate[0])) << " of requests/s, "
      << lost(1 / pairedRatio(writeCpu[2], writeCpu[0])) << " by server CPU. New TLS connections: "
      << fixed(median(connections[2]), 0) << " a second against " << fixed(conn0, 0)
      << " plain. Run alone: "
      << "`build-bench/bench/vela-bench-keys --server build-bench/server/velatable-server`.\n";
  std::cout << out.str();
  if (!options.report.empty()) std::ofstream(options.report) << out.str();
  for (Setup& setup : setups) setup.server->stop();
}

}  // namespace
}  // namespace bench
}  // namespace vela

int main(int argc, char** argv) {
  try {
    vela::bench::run(vela::bench::parse(argc, argv));
  } catch (const std::exception& error) {
    std::cerr << "vela-bench-keys: " << error.what() << std::endl;
    return 1;
  }
  return 0;
}
