#include "LargeAnswers.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

#include "ProcessUsage.h"
#include "RawHttpClient.h"

namespace vela {
namespace bench {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testing::RawHttpClient;

constexpr std::size_t kMiB = 1024 * 1024;

// The raw text of a request, for connections that write it and leave the answer unread.
// Content-Length counts the body's bytes and is sent as 0 for an empty one.
std::string request(const std::string& method, const std::string& target, const std::string& body) {
  return method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\n\r\n" + body;
}

// The server's peak resident memory over a few seconds of samples.
testing::ProcessMemory watch(pid_t pid, std::chrono::milliseconds span) {
  // The two maxima are kept apart and may come from different samples. A resident peak shorter
  // than the 100 ms pause can fall between samples, so peakKiB is reported too.
  testing::ProcessMemory most;
  const auto end = Clock::now() + span;
  while (Clock::now() < end) {
    const testing::ProcessMemory now = testing::readProcessMemory(pid);
    most.residentKiB = std::max(most.residentKiB, now.residentKiB);
    most.peakKiB = std::max(most.peakKiB, now.peakKiB);
    std::this_thread::sleep_for(100ms);
  }
  return most;
}

double millisSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Takes the upper middle value for an even count, and 0 when there is none.
double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int hoardAnswers(uint16_t port, pid_t pid, std::size_t connections, std::size_t answerMib) {
  RawHttpClient setup(port);
  setup.send("POST", "/thirdtable/namespace/hoard?owner=app1", "null");
  setup.send("POST", "/thirdtable/table/hoard/t?owner=app1", "null");
  const std::string value(kMiB - 1024, 'v');
  setup.send("POST", "/thirdtable/table/hoard/t/row/batch",
             R"({"owner":"app1","rows":[{"partition":"p","rowKey":"r","etag":"","fields":[)"
             R"({"name":"f","type":0,"value":")" + value + R"("}]}]})");
  std::string keys;
  for (std::size_t i = 0; i < answerMib; ++i) keys += std::string(i ? "," : "") + "\"r\"";
  const std::string getRow = request(
      "POST", "/thirdtable/table/hoard/t/rowkeys",
      R"({"owner":"app1","partition":"p","rowKeys":[)" + keys + "]}");

  // Another owner with a small row of its own, read while the answers are
  // held.
  setup.send("POST", "/thirdtable/namespace/hoardother?owner=app2", "null");
  setup.send("POST", "/thirdtable/table/hoardother/t?owner=app2", "null");
  setup.send("POST", "/thirdtable/table/hoardother/t/row/batch",
             R"({"owner":"app2","rows":[{"partition":"p","rowKey":"s","etag":"","fields":[)"
             R"({"name":"f","type":0,"value":"small"}]}]})");
  const std::string smallRead = R"({"owner":"app2","partition":"p","rowKeys":["s"]})";

  const testing::ProcessMemory before = testing::readProcessMemory(pid);
  std::vector<std::unique_ptr<RawHttpClient>> hoarders;
  for (std::size_t i = 0; i < connections; ++i) {
    hoarders.push_back(std::make_unique<RawHttpClient>(port));
    hoarders.back()->write(getRow);
  }
  std::vector<double> otherMillis;
  std::size_t otherRefused = 0;
  std::atomic<bool> probing{true};
  std::thread other([&] {
    RawHttpClient client(port);
    std::this_thread::sleep_for(500ms);  // the hoarders' answers are made first
    while (probing) {
      const auto asked = Clock::now();
      const auto answer = client.send("POST", "/thirdtable/table/hoardother/t/rowkeys", smallRead);
      otherMillis.push_back(millisSince(asked));
      if (answer.result_int() != 200) ++otherRefused;
    }
  });
  const testing::ProcessMemory during = watch(pid, 6s);
  probing = false;
  other.join();
  std::size_t answered = 0;
  std::size_t refused = 0;
  std::size_t none = 0;
  for (auto& hoarder : hoarders) {
    const auto response = hoarder->read(60s);
    if (!response) {
      ++none;
    } else if (response->result_int() == 200) {
      ++answered;
    } else {
      ++refused;
    }
  }
  std::printf("hoard: %zu connections x %zu MiB getRow answers, unread for 6 s: %zu answered, "
              "%zu refused (503), %zu without answer\n",
              connections, answerMib, answered, refused, none);
  std::printf("hoard: server RSS before %.0f MiB, while unread %.0f MiB, peak %.0f MiB\n",
              before.residentKiB / 1024.0, during.residentKiB / 1024.0, during.peakKiB / 1024.0);
  std::sort(otherMillis.begin(), otherMillis.end());
  const auto at = [&](double fraction) {
    if (otherMillis.empty()) return 0.0;
    return otherMillis[std::min(otherMillis.size() - 1,
                                static_cast<std::size_t>(fraction * otherMillis.size()))];
  };
  std::printf("hoard: another owner's small getRow meanwhile: %zu asked, %zu refused; p50 %.2f ms, "
              "p99 %.2f ms, max %.2f ms\n",
              otherMillis.size(), otherRefused, at(0.5), at(0.99), at(1.0));
  return 0;
}

int attackTraffic(uint16_t port, pid_t pid) {
  // 500 exchanges whose bodies are 64 KiB of control characters, six bytes
  // each once escaped in the listing.
  const std::string noise(64 * 1024, '\x01');
  {
    // The inner block closes the filling connection before the listing is timed.
    RawHttpClient filler(port);
    for (int i = 0; i < 500; ++i) filler.send("POST", "/thirdtable/table/ns/t/rowkeys", noise);
  }
  // Each call opens its own connection, so four threads can run it at once; size and the more flag
  // come back through the references, which is why each looper has its own pair.
  const auto list = [port](std::size_t& bytes, bool& more) {
    RawHttpClient client(port);
    const auto answer = client.send("GET", "/__explorer/traffic?after=0");
    bytes = answer.body().size();
    more = answer.body().find("\"more\":true") != std::string::npos;
    return answer.result_int();
  };
  // The first listing runs alone, as the figure to hold the looped ones against.
  std::size_t bytes = 0;
  bool more = false;
  const auto started = Clock::now();
  const unsigned status = list(bytes, more);
  std::printf("traffic: one listing of 500 large exchanges: status %u, %.1f MiB in %.0f ms%s\n",
              status, static_cast<double>(bytes) / kMiB, millisSince(started),
              more ? " (a page; more to come)" : "");

  std::atomic<bool> looping{true};
  std::vector<std::thread> loopers;
  for (int i = 0; i < 4; ++i) {
    loopers.emplace_back([&] {
      std::size_t b = 0;
      bool m = false;
      while (looping) list(b, m);
    });
  }
  std::vector<double> probeMillis;
  // The probe sends one small request at a time on one connection, so slow answers also mean fewer
  // probes: at 50 ms each, about 100 fit in the 5 s.
  RawHttpClient probe(port);
  const auto probeEnd = Clock::now() + 5s;
  while (Clock::now() < probeEnd) {
    const auto asked = Clock::now();
    probe.send("GET", "/thirdtable/namespace/ns/exist");
    probeMillis.push_back(millisSince(asked));
  }
  // The flag must fall before the joins, or the loopers would never end.
  looping = false;
  for (auto& looper : loopers) looper.join();
  double total = 0;
  for (double m : probeMillis) total += m;
  // The divisor is at least 1 and the maximum is guarded, so a run without probes prints zeros.
  std::printf("traffic: 4 clients looping the listing: existNamespace median %.1f ms, mean %.1f ms, "
              "max %.0f ms (%zu probes in 5 s)\n",
              median(probeMillis), total / static_cast<double>(std::max<std::size_t>(1, probeMillis.size())),
              probeMillis.empty() ? 0.0 : *std::max_element(probeMillis.begin(), probeMillis.end()),
              probeMillis.size());

  // Taken after the loopers have stopped, so it includes whatever memory they left the server
  // holding.
  const testing::ProcessMemory before = testing::readProcessMemory(pid);
  std::vector<std::unique_ptr<RawHttpClient>> unread;
  // These answers are never read; the connections close when the function returns.
  for (int i = 0; i < 16; ++i) {
    unread.push_back(std::make_unique<RawHttpClient>(port));
    unread.back()->write(request("GET", "/__explorer/traffic?after=0", ""));
  }
  const testing::ProcessMemory during = watch(pid, 6s);
  std::printf("traffic: 16 unread listings: server RSS before %.0f MiB, while unread %.0f MiB, "
              "peak %.0f MiB\n",
              before.residentKiB / 1024.0, during.residentKiB / 1024.0, during.peakKiB / 1024.0);
  return 0;
}

int attackFaultRules(uint16_t port, pid_t pid, std::size_t rules) {
  // The prefix matches no path that these functions request, so the rules are held but do not
  // change the answers measured here. With its long body each rule is about 1 MiB of text.
  const std::string rule = R"({"fault":"status","pathPrefix":"/nowhere/","status":200,"body":")" +
                           std::string(kMiB - 64, 'b') + "\"}";
  std::size_t taken = 0;
  std::size_t refused = 0;
  RawHttpClient admin(port);
  for (std::size_t i = 0; i < rules; ++i) {
    const auto answer = admin.send("POST", "/__admin/faults", rule);
    // A rule counts as taken only if the answer is 200 and also names an id; anything else is a
    // refusal.
    if (answer.result_int() == 200 && answer.body().find("\"id\"") != std::string::npos) {
      ++taken;
    } else {
      ++refused;
    }
  }
  // Read before the listing is asked for, so it shows the cost of holding the rules; the peak
  // printed last also covers building the listing.
  const testing::ProcessMemory held = testing::readProcessMemory(pid);
  const auto started = Clock::now();
  const auto listing = admin.send("GET", "/__admin/faults");
  std::printf("faults: %zu rules of 1 MiB: %zu taken, %zu refused; server RSS %.0f MiB\n", rules,
              taken, refused, held.residentKiB / 1024.0);
  std::printf("faults: listing: status %u, %.1f MiB in %.0f ms; server peak RSS %.0f MiB\n",
              listing.result_int(), static_cast<double>(listing.body().size()) / kMiB,
              millisSince(started), testing::readProcessMemory(pid).peakKiB / 1024.0);
  return 0;
}

}  // namespace bench
}  // namespace vela
