// The pieces of /__admin/metrics on their own: which operation a request
// line is, the exposition text byte for byte, and counters added to from
// many threads at once.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "counters/ShardedCounters.h"
#include "metrics/Exposition.h"
#include "metrics/OperationNames.h"
#include "protocol/OperationTable.h"

namespace vela {
namespace server {
namespace {

// The operation's path with each placeholder a name holding an encoded "/".
std::string samplePath(const OperationEntry& op) {
  // The table's patterns carry no leading slash, so it is put in first: "x/{y}" becomes
  // "/x/a%2Fb". The encoded slash must stay inside its segment; a matcher that decoded before
  // splitting would count one segment too many.
  std::string path = "/";
  std::size_t start = 0;
  const std::string_view pattern = op.path;
  // The last segment ends at size(), which sets start to size() + 1 and ends the loop. Patterns
  // must have no empty segment, since front() below needs a character.
  while (start <= pattern.size()) {
    // find() gives npos when no slash is left; min() turns that into the end of the pattern.
    const std::size_t end = std::min(pattern.find('/', start), pattern.size());
    const std::string_view segment = pattern.substr(start, end - start);
    path += segment.front() == '{' ? std::string("a%2Fb") : std::string(segment);
    if (end < pattern.size()) path += "/";
    start = end + 1;
  }
  return path;
}

TEST(OperationNamesTest, EveryOperationOfTheTableIsKnownByItsRequestLine) {
  const OperationNames names;
  for (std::size_t i = 0; i < operationTable().size(); ++i) {
    const OperationEntry& op = operationTable()[i];
    const std::string path = samplePath(op);
    // An operation's index is its position in the table, so the names must keep the table's order.
    // The second check adds a query, which must not change the match.
    EXPECT_EQ(names.indexOf(Scope::Service, op.method, path), i) << path;
    EXPECT_EQ(names.indexOf(Scope::Service, op.method, path + "?owner=x&n=1"), i) << path;
    EXPECT_EQ(names.name(i), op.name);
  }
}

TEST(OperationNamesTest, WhatIsNoOperationIsOtherAndTheScopesNameThemselves) {
  const OperationNames names;
  // Goes from request line to index to name, so the checks below can compare readable labels
  // instead of positions.
  const auto label = [&](Scope scope, const char* method, const char* target) {
    return std::string(names.name(names.indexOf(scope, method, target)));
  };
  // A match first, so that the "other" results below cannot come from a lookup that never finds
  // anything.
  EXPECT_EQ(label(Scope::Service, "POST", "/thirdtable/namespace/ns"), "createNamespace");
  const struct {
    const char* method;
    const char* target;
    const char* why;
  } others[] = {
      {"GET", "/thirdtable/namespace/ns", "a method the path does not take"},
      {"POST", "/thirdtable/namespace/ns/", "a trailing slash is one more segment"},
      {"POST", "/thirdtable/namespace", "a segment short"},
      {"GET", "/thirdtable/namespace/ns/exist/more", "a segment over"},
      {"GET", "/thirdtable/tools/namespacesX", "a literal segment that differs"},
      {"GET", "", "no path"},
      {"GET", "thirdtable/tools/namespaces", "no leading slash"},
  };
  for (const auto& other : others) {
    EXPECT_EQ(label(Scope::Service, other.method, other.target), "other") << other.why;
  }
  EXPECT_EQ(label(Scope::Admin, "GET", "/__admin/health"), "admin");
  EXPECT_EQ(label(Scope::Explorer, "GET", "/explorer/"), "explorer");
}

TEST(ExpositionTest, FamiliesSamplesAndHistogramsAreWrittenAsTheFormatSays) {
  Exposition out;
  out.family("x_total", "counter", "Things.");
  // The label value holds a quote, a backslash and a line feed, the three characters that need
  // escaping; left raw, the line feed would split the sample in two.
  out.sample("x_total", {{"kind", "a\"b\\c\nd"}}, uint64_t{7});
  out.sample("x_total", {}, 0.25);
  // Bounds are in the observed unit, and 1e9 divides them for the text: 500,000 is written as
  // 0.0005 and 1,000,000,000 as 1.
  const Buckets buckets{{500'000, 1'000'000'000}, 1e9};
  HistogramSet set(buckets, 1, 2);
  // Buckets are cumulative: 400,000 counts in all three, 2,000,000,000 only in "+Inf". The sum is
  // 2,000,400,000 / 1e9 = 2.0004.
  set.observe(0, uint64_t{400'000});
  set.observe(0, uint64_t{2'000'000'000});
  out.histogram("d_seconds", {{"op", "get"}}, set.read(0), buckets);
  EXPECT_EQ(out.take(),
            "# HELP x_total Things.\n"
            "# TYPE x_total counter\n"
            "x_total{kind=\"a\\\"b\\\\c\\nd\"} 7\n"
            "x_total 0.25\n"
            "d_seconds_bucket{op=\"get\",le=\"0.0005\"} 1\n"
            "d_seconds_bucket{op=\"get\",le=\"1\"} 1\n"
            "d_seconds_bucket{op=\"get\",le=\"+Inf\"} 2\n"
            "d_seconds_sum{op=\"get\"} 2.0004\n"
            "d_seconds_count{op=\"get\"} 2\n");
}

TEST(ExpositionTest, NumbersAreShortExactAndFixed) {
  // Very small and very large values are expected without an exponent, and infinity in the
  // spelling the format uses.
  const struct {
    double value;
    const char* text;
  } cases[] = {{0.0001, "0.0001"},
               {10, "10"},
               {0.000356792, "0.000356792"},
               {1e15, "1000000000000000"},
               {1.0 / 0.0, "+Inf"}};
  for (const auto& c : cases) EXPECT_EQ(numberText(c.value), c.text) << c.text;
}

TEST(ShardedCountersTest, AddsFromManyThreadsAtOnceAreAllCounted) {
  ShardedCounters counters(3, 4);
  constexpr int kThreads = 12;  // more threads than shards: shards are shared
  constexpr int kAdds = 20000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kAdds; ++i) {
        counters.add(1);
        counters.add(2, 3);
      }
    });
  }
  // Totals are read only after every thread has ended, so they must be exact.
  for (auto& thread : threads) thread.join();
  // Counter 0 is never added to; a count here would mean that adds landed in a neighbour's slot.
  EXPECT_EQ(counters.total(0), 0u);
  // 12 * 20000 = 240000 adds of one; the next counter takes 3 each time and reaches 720000. A
  // single lost update would show in either.
  EXPECT_EQ(counters.total(1), uint64_t{kThreads} * kAdds);
  EXPECT_EQ(counters.total(2), uint64_t{kThreads} * kAdds * 3);
}

}  // namespace
}  // namespace server
}  // namespace vela
