// The traffic log: bounded in entries and bytes, read by cursor, safe from
// many threads; and the facts it takes from an answer.
#include "explorer/TrafficLog.h"

#include <cpprest/json.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "protocol/Text.h"

namespace vela {
namespace server {
namespace {

TrafficEntry entryWith(std::string path) {
  TrafficEntry entry;
  entry.method = "GET";
  entry.path = std::move(path);
  entry.answeredBy = "service";
  return entry;
}

web::json::value listed(const TrafficLog& log, uint64_t after,
                        const std::string* onlyOwner = nullptr) {
  TrafficView view;
  view.after = after;
  view.onlyOwner = onlyOwner;
  return web::json::value::parse(log.listJson(view));
}

TEST(TrafficLog, KeepsTheNewestEntriesAndReadsFromACursor) {
  TrafficLog log;
  for (int i = 1; i <= 600; ++i) log.add(entryWith("/p" + std::to_string(i)));
  const web::json::value all = listed(log, 0);
  EXPECT_EQ(all.at("last").as_integer(), 600);
  const auto& entries = all.at("entries").as_array();
  ASSERT_EQ(entries.size(), TrafficLog::kCapacity);
  EXPECT_EQ(entries.at(0).at("id").as_integer(), 101);
  EXPECT_EQ(entries.at(0).at("path").as_string(), "/p101");
  EXPECT_EQ(entries.at(499).at("id").as_integer(), 600);

  const web::json::value newer = listed(log, 598);
  ASSERT_EQ(newer.at("entries").size(), 2u);
  EXPECT_EQ(newer.at("entries").at(0).at("id").as_integer(), 599);
  EXPECT_EQ(listed(log, 600).at("entries").size(), 0u);

  log.clear();
  EXPECT_EQ(listed(log, 0).at("entries").size(), 0u);
  EXPECT_EQ(listed(log, 0).at("last").as_integer(), 600);  // ids go on after a clear
}

// A reader learns how many exchanges after its cursor the capacity pushed
// out before it listed them; what a clear removed is not counted.
TEST(TrafficLog, SaysHowManyExchangesWereDroppedUnread) {
  TrafficLog log;
  for (int i = 1; i <= 600; ++i) log.add(entryWith("/p"));
  struct Case {
    uint64_t after;
    int64_t dropped;
  };
  for (const Case& c : {Case{0, 100}, Case{40, 60}, Case{100, 0}, Case{300, 0}}) {
    EXPECT_EQ(listed(log, c.after).at("dropped").as_integer(), c.dropped) << c.after;
  }
  log.clear();
  for (int i = 1; i <= 520; ++i) log.add(entryWith("/q"));  // ids 601 to 1120
  for (const Case& c : {Case{0, 20}, Case{600, 20}, Case{610, 10}, Case{700, 0}}) {
    EXPECT_EQ(listed(log, c.after).at("dropped").as_integer(), c.dropped) << c.after;
  }
}

// 500 entries with 64 KiB bodies of control characters (escaped six times
// over) are a 370 MiB listing whole: paged, each page holds kPageBytes at
// most and the pages together list every entry once, in order.
TEST(TrafficLog, ListsInPagesOfBoundedBytes) {
  TrafficLog log;
  const std::string body(TrafficLog::kBodyBytes, '\x01');
  for (std::size_t i = 0; i < TrafficLog::kCapacity; ++i) {
    TrafficEntry entry = entryWith("/big");
    entry.request = body;
    entry.answer = body;
    // Made with a key of "even" or "odd", every fifth without an owner key;
    // every fourth names the other owner.
    if (i % 5 != 0) entry.keyOwner = i % 2 == 0 ? "even" : "odd";
    entry.owner = (i % 2 == 0) == (i % 4 != 0) ? "even" : "odd";
    log.add(std::move(entry));
  }
  uint64_t after = 0;
  int64_t expected = 1;
  int pages = 0;
  while (true) {
    const std::string text = [&] {
      TrafficView view;
      view.after = after;
      return log.listJson(view);
    }();
    ASSERT_LE(text.size(), TrafficLog::kPageBytes + 64);
    const web::json::value page = web::json::value::parse(text);
    for (const auto& entry : page.at("entries").as_array()) {
      EXPECT_EQ(entry.at("id").as_integer(), expected++);
    }
    ++pages;
    after = static_cast<uint64_t>(page.at("last").as_integer());
    if (!page.at("more").as_bool()) break;
    ASSERT_LT(pages, 1000) << "the pages do not advance";
  }
  EXPECT_EQ(expected, 501);
  EXPECT_GT(pages, 50);

  // A view of one owner lists the exchanges its keys made, whatever owner
  // they named, and none made without its key: of ids 491-500, entry i
  // being id i + 1, those of even i not a multiple of five.
  const std::string even = "even";
  const web::json::value own = listed(log, 490, &even);
  std::vector<int64_t> ids;
  for (const auto& entry : own.at("entries").as_array()) ids.push_back(entry.at("id").as_integer());
  EXPECT_EQ(ids, (std::vector<int64_t>{493, 495, 497, 499}));
}

TEST(TrafficLog, CutsBodiesAtACharacterBoundary) {
  // "a" then two-byte characters: byte 65536 is the second byte of one.
  std::string body = "a";
  while (body.size() < 70000) body += "\xC3\xA9";
  const std::string cut = cutAtCharacter(body, TrafficLog::kBodyBytes);
  EXPECT_EQ(cut.size(), TrafficLog::kBodyBytes - 1);
  EXPECT_TRUE(isValidUtf8(cut));
  EXPECT_EQ(cutAtCharacter("short", TrafficLog::kBodyBytes), "short");

  TrafficEntry facts;
  setAnswer(facts, 200, R"({"code":10000,"data":")" + body + "\"}");
  EXPECT_LE(facts.answer.size(), TrafficLog::kBodyBytes);
  EXPECT_EQ(facts.answerBytes, body.size() + 24);  // the envelope around it
}

TEST(TrafficLog, ReadsTheCodeAndMessageOfAnAnswer) {
  const struct {
    const char* body;
    std::optional<int64_t> code;
    const char* message;
  } cases[] = {
      {R"({"code":10000,"data":null})", 10000, ""},
      {R"({"code":10009,"data":null,"message":"row \"p\"/\"r\": stale"})", 10009, "row \"p\"/\"r\": stale"},
      {R"({"code":10006,"data":null})", 10006, ""},
      {"busy", std::nullopt, ""},       // a fault's made-up text
      {R"({"data":1})", std::nullopt, ""},  // not an envelope
      {R"({"code":x})", std::nullopt, ""},
  };
  for (const auto& c : cases) {
    TrafficEntry facts;
    setAnswer(facts, 200, c.body);
    EXPECT_EQ(facts.code, c.code) << c.body;
    EXPECT_EQ(facts.message, c.message) << c.body;
  }
}

TEST(TrafficLog, InvalidTextIsListedAsValidJson) {
  TrafficLog log;
  TrafficEntry entry = entryWith("/bad\xFF");
  entry.request = "\xC3";  // a body cut or sent mid-character
  entry.owner = std::string("o\x80");
  log.add(entry);
  const web::json::value all = listed(log, 0);
  EXPECT_EQ(all.at("entries").at(0).at("path").as_string(), "/bad\xEF\xBF\xBD");
}

TEST(TrafficLog, ManyThreadsAddWhileOthersRead) {
  TrafficLog log;
  constexpr int kWriters = 4;
  constexpr int kEach = 400;
  std::atomic<bool> writing{true};
  std::thread reader([&] {
    while (writing) {
      const web::json::value page = listed(log, 0);
      EXPECT_LE(page.at("entries").size(), TrafficLog::kCapacity);
    }
  });
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back([&, w] {
      for (int i = 0; i < kEach; ++i) {
        TrafficEntry entry = entryWith("/w" + std::to_string(w));
        setAnswer(entry, 200, R"({"code":10000,"data":null})");
        log.add(std::move(entry));
      }
    });
  }
  for (std::thread& writer : writers) writer.join();
  writing = false;
  reader.join();
  const web::json::value all = listed(log, 0);
  EXPECT_EQ(all.at("last").as_integer(), kWriters * kEach);
  EXPECT_EQ(all.at("entries").size(), TrafficLog::kCapacity);
}

}  // namespace
}  // namespace server
}  // namespace vela
