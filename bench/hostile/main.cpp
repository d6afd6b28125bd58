// velatable-hostile-load: what a hostile client does to a running
// velatable-server, measured from outside.
//
//   velatable-hostile-load bodies --port P --pid PID [--connections 400] [--body-mib 8]
//   velatable-hostile-load flood  --port P [--connections 19985] [--probes 100]
//   velatable-hostile-load rate   --port P [--connections 4] [--seconds 5]
//   velatable-hostile-load hoard  --port P --pid PID [--connections 64] [--answer-mib 63]
//   velatable-hostile-load traffic --port P --pid PID      (a server with --explorer)
//   velatable-hostile-load faults --port P --pid PID [--rules 200] (--enable-fault-injection)
//   velatable-hostile-load mix    --port P [--readers 16] [--writers 16] [--seconds 5]
//   velatable-hostile-load writes --port P --key K [--holder-key H] [--chunked] [--connections 32]
//   velatable-hostile-load tlsflood --port P --pid PID [--connections 6000] [--rounds 2]
//                                   [--authorization VALUE]     (a server with TLS)
//   velatable-hostile-load reads  --port P [--clients 8] [--kind get|scan] [--seconds 5]
//
// bodies: that many uploads of an 8 MiB body each, held one byte short of
// complete; prints how many the server took, how many it refused, and its
// resident memory meanwhile. flood: that many slow connections that never
// finish a header and reconnect when dropped, and a probe client beside
// them asking one small request at a time on a new connection; prints the
// probe's answer times and failures (no answer within 1 s). rate: not
// hostile, the baseline: small requests (existNamespace) per second from raw
// keep-alive clients, one request at a time each. hoard, traffic, faults:
// bench/hostile/LargeAnswers.h; mix, reads: bench/hostile/ReadMix.h;
// tlsflood: bench/hostile/TlsFlood.h. writes: a valid key's 60 KB writes
// while that many uploads, sent with the holder's key or none, are held
// (bench/hostile/held-writes runs them).
#include <CLI/CLI.hpp>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

#include "HeldBodies.h"
#include "KeepAliveRate.h"
#include "LargeAnswers.h"
#include "ReadMix.h"
#include "ProcessUsage.h"
#include "Probe.h"
#include "RawHttpClient.h"
#include "SlowFlood.h"
#include "TlsFlood.h"

namespace {

using namespace std::chrono_literals;
using vela::testing::ProcessMemory;

double percentile(std::vector<double> values, double fraction) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t index =
      std::min(values.size() - 1, static_cast<std::size_t>(fraction * static_cast<double>(values.size())));
  return values[index];
}

int runBodies(uint16_t port, pid_t pid, std::size_t connections, std::size_t bodyMib) {
  const ProcessMemory before = vela::testing::readProcessMemory(pid);
  ProcessMemory during;
  vela::bench::HeldBodiesOptions held;
  held.connections = connections;
  held.bodyBytes = bodyMib * 1024 * 1024;
  const auto result = vela::bench::holdBodies(port, held, [&] {
    // What the sockets still hold reaches the server within a moment.
    for (int i = 0; i < 10; ++i) {
      std::this_thread::sleep_for(200ms);
      const ProcessMemory now = vela::testing::readProcessMemory(pid);
      during.residentKiB = std::max(during.residentKiB, now.residentKiB);
      during.peakKiB = std::max(during.peakKiB, now.peakKiB);
    }
  });
  std::printf("bodies: %zu connections x %zu MiB: held %zu, refused %zu, failed %zu\n",
              connections, bodyMib, result.held, result.refused, result.failed);
  std::printf("bodies: server RSS before %.1f MiB, while held %.1f MiB, peak %.1f MiB\n",
              before.residentKiB / 1024.0, during.residentKiB / 1024.0, during.peakKiB / 1024.0);
  return 0;
}

// A valid key's 60 KB writes, each on a new connection, while the held
// uploads wait: how many were served (200, code 10000), and how fast.
int runHeldWrites(uint16_t port, const vela::bench::HeldBodiesOptions& held, const std::string& key,
                  std::size_t writes, const std::string& who) {
  std::string fields;
  while (fields.size() < 60 * 1024) {
    fields += std::string(fields.empty() ? "" : ",") + R"({"name":"f)" + std::to_string(fields.size()) +
              R"(","type":0,"value":")" + std::string(200, 'x') + R"("})";
  }
  static std::size_t written = 0;
  std::size_t served = 0;
  std::vector<double> millis;
  const auto result = vela::bench::holdBodies(port, held, [&] {
    // What the sockets hold reaches the server within a moment.
    std::this_thread::sleep_for(300ms);
    for (std::size_t i = 0; i < writes; ++i) {
      const std::string body = R"({"owner":"app1","rows":[{"partition":"p","rowKey":"r)" +
                               std::to_string(written++) + R"(","etag":"","fields":[)" + fields + "]}]}";
      const auto start = std::chrono::steady_clock::now();
      try {
        vela::testing::RawHttpClient client(port);
        client.write("POST /thirdtable/table/amp/t/row/batch HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                     "Authorization: Bearer " + key + "\r\nContent-Type: application/json\r\n"
                     "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
        const auto answer = client.read();
        if (answer && answer->result_int() == 200 && answer->body() == R"({"code":10000,"data":null})")
          ++served;
      } catch (const std::exception&) {
        // not served
      }
      millis.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
  });
  std::printf("writes: %zu held %s by %s (held %zu, refused %zu, failed %zu): 60 KB writes served %zu of %zu, "
              "p50 %.1f ms, max %.1f ms\n",
              held.connections, held.chunked ? "chunked headers" : "bodies one byte short", who.c_str(),
              result.held, result.refused, result.failed, served, writes, percentile(millis, 0.5),
              percentile(millis, 1.0));
  return 0;
}

int runFlood(uint16_t port, pid_t pid, std::size_t connections, std::size_t probes, int sources) {
  vela::bench::SlowFloodOptions options;
  options.port = port;
  options.connections = connections;
  options.sourceAddresses = sources;
  vela::bench::SlowFlood flood(options);
  // Ramp up: until every slow client is connected once, or 60 s.
  const auto rampEnd = std::chrono::steady_clock::now() + 60s;
  while (flood.open() + flood.reconnects() < connections && std::chrono::steady_clock::now() < rampEnd)
    std::this_thread::sleep_for(100ms);
  std::printf("flood: %zu slow connections open after the ramp (%zu reconnects so far)\n",
              flood.open(), flood.reconnects());
  const auto result = vela::bench::probe(port, probes, 200ms, 1000ms);
  std::printf("flood: %zu slow connections open at the end, %zu reconnects, %zu failed connects\n",
              flood.open(), flood.reconnects(), flood.connectFailures());
  if (pid > 0) {
    const ProcessMemory memory = vela::testing::readProcessMemory(pid);
    std::printf("flood: server RSS %.1f MiB, peak %.1f MiB\n", memory.residentKiB / 1024.0,
                memory.peakKiB / 1024.0);
  }
  flood.stop();
  std::printf(
      "flood: probe %zu requests: %zu answered within 1 s, %zu not; p50 %.1f ms, p99 %.1f ms, max "
      "%.1f ms\n",
      probes, result.millis.size(), result.failed, percentile(result.millis, 0.5),
      percentile(result.millis, 0.99), percentile(result.millis, 1.0));
  return result.failed == 0 ? 0 : 1;
}

int runTlsFlood(const vela::bench::TlsFloodOptions& options) {
  const auto result = vela::bench::tlsFlood(options);
  std::printf("tlsflood: %zu connections x %zu rounds: %zu handshakes, %zu failed\n",
              options.connections, options.rounds, result.handshakes, result.failed);
  std::printf("tlsflood: server RSS before %.1f MiB, at the peak %.1f MiB\n", result.rssBeforeMiB,
              result.rssPeakMiB);
  for (const auto& [second, mib] : result.rssAfter)
    std::printf("tlsflood: server RSS %d s after the last close: %.1f MiB\n", second, mib);
  return result.failed == 0 ? 0 : 1;
}

int runRate(uint16_t port, std::size_t connections, int seconds) {
  const auto result = vela::bench::keepAliveRate(port, connections, std::chrono::seconds(seconds));
  std::printf("rate: %zu keep-alive clients: %.0f requests/s (%zu requests, %zu failed)\n",
              connections, static_cast<double>(result.requests) / result.seconds, result.requests,
              result.failed);
  return result.failed == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"velatable-hostile-load: hostile clients against a running velatable-server"};
  app.require_subcommand(1);
  uint16_t port = 0;
  pid_t pid = 0;
  std::size_t connections = 0;
  std::size_t bodyMib = 8;
  std::size_t probes = 100;
  int sources = 32;

  CLI::App* bodies = app.add_subcommand("bodies", "held uploads; the server's memory meanwhile");
  bodies->add_option("--port", port)->required();
  bodies->add_option("--pid", pid, "the server's process, for its memory")->required();
  bodies->add_option("--connections", connections)->default_val(400);
  bodies->add_option("--body-mib", bodyMib)->capture_default_str();

  CLI::App* flood = app.add_subcommand("flood", "slow reconnecting connections and a probe");
  flood->add_option("--port", port)->required();
  flood->add_option("--pid", pid, "the server's process, for its memory");
  flood->add_option("--connections", connections)->default_val(19985);
  flood->add_option("--probes", probes)->capture_default_str();
  flood->add_option("--source-addresses", sources, "127.0.0.2 onwards")->capture_default_str();
  int seconds = 5;
  CLI::App* rate = app.add_subcommand("rate", "small requests per second on keep-alive connections");
  rate->add_option("--port", port)->required();
  rate->add_option("--connections", connections)->default_val(4);
  rate->add_option("--seconds", seconds)->capture_default_str();
  std::size_t answerMib = 63;
  CLI::App* hoard = app.add_subcommand("hoard", "large getRow answers asked and not read");
  hoard->add_option("--port", port)->required();
  hoard->add_option("--pid", pid)->required();
  hoard->add_option("--connections", connections)->default_val(64);
  hoard->add_option("--answer-mib", answerMib)->capture_default_str();
  CLI::App* traffic = app.add_subcommand("traffic", "the explorer's traffic listing, large");
  traffic->add_option("--port", port)->required();
  traffic->add_option("--pid", pid)->required();
  std::size_t rules = 200;
  CLI::App* faults = app.add_subcommand("faults", "fault rules of 1 MiB, added and listed");
  faults->add_option("--port", port)->required();
  faults->add_option("--pid", pid)->required();
  faults->add_option("--rules", rules)->capture_default_str();
  std::size_t readers = 16;
  std::size_t writers = 16;
  CLI::App* mix = app.add_subcommand("mix", "a writer beside readers, readers beside writers");
  mix->add_option("--port", port)->required();
  mix->add_option("--readers", readers)->capture_default_str();
  mix->add_option("--writers", writers)->capture_default_str();
  mix->add_option("--seconds", seconds)->capture_default_str();
  std::string writerKey, holderKey, holderName = "no key";
  std::size_t writes = 20;
  bool chunked = false;
  CLI::App* held = app.add_subcommand("writes", "a key's writes beside held uploads (--auth required; "
                                                "namespace amp, table t of app1)");
  held->add_option("--port", port)->required();
  held->add_option("--key", writerKey, "app1's read-write key")->required();
  held->add_option("--holder-key", holderKey, "the key the held uploads send (none when empty)");
  held->add_option("--holder", holderName, "who holds them, for the line printed");
  held->add_option("--connections", connections)->default_val(32);
  held->add_flag("--chunked", chunked, "chunked headers alone instead of 8 MiB - 1 bytes");
  held->add_option("--writes", writes)->capture_default_str();
  vela::bench::TlsFloodOptions tls;
  CLI::App* tlsflood = app.add_subcommand("tlsflood", "TLS handshakes held open, then closed");
  tlsflood->add_option("--port", tls.port)->required();
  tlsflood->add_option("--pid", tls.pid)->required();
  tlsflood->add_option("--connections", tls.connections)->capture_default_str();
  tlsflood->add_option("--rounds", tls.rounds)->capture_default_str();
  tlsflood->add_option("--authorization", tls.authorization, "the field's value each sends");
  std::string kind = "get";
  std::size_t clients = 8;
  CLI::App* reads = app.add_subcommand("reads", "reads per second and their p99, not hostile");
  reads->add_option("--port", port)->required();
  reads->add_option("--clients", clients)->capture_default_str();
  reads->add_option("--kind", kind)->check(CLI::IsMember({"get", "scan"}))->capture_default_str();
  reads->add_option("--seconds", seconds)->capture_default_str();
  CLI11_PARSE(app, argc, argv);

  if (tlsflood->parsed()) return runTlsFlood(tls);
  if (held->parsed()) {
    vela::bench::HeldBodiesOptions options;
    options.connections = connections;
    options.chunked = chunked;
    options.key = holderKey;
    return runHeldWrites(port, options, writerKey, writes, holderName);
  }

  if (hoard->parsed()) return vela::bench::hoardAnswers(port, pid, connections, answerMib);
  if (traffic->parsed()) return vela::bench::attackTraffic(port, pid);
  if (faults->parsed()) return vela::bench::attackFaultRules(port, pid, rules);
  if (mix->parsed()) {
    return vela::bench::readMix(port, readers, writers, std::chrono::seconds(seconds));
  }
  if (reads->parsed()) {
    return vela::bench::readRate(port, clients, kind, std::chrono::seconds(seconds));
  }
  if (bodies->parsed()) return runBodies(port, pid, connections, bodyMib);
  if (rate->parsed()) return runRate(port, connections, seconds);
  return runFlood(port, pid, connections, probes, sources);
}
