// The import and paging loops, with the service replaced by functions.
#include <gtest/gtest.h>

#include <sstream>

#include "Importer.h"
#include "Pager.h"
#include "Progress.h"

namespace velatable {
namespace {

class RecordingProgress final : public ProgressReporter {
 public:
  void update(size_t done) override { updates.push_back(done); }
  void finish(size_t done) override { finished.push_back(done); }
  std::vector<size_t> updates;
  std::vector<size_t> finished;
};

std::string jsonLines(size_t count) {
  std::string text;
  for (size_t i = 0; i < count; ++i) {
    text += R"({"partition":"p","rowKey":"r)" + std::to_string(i) + R"(","etag":"e"})" "\n";
  }
  return text;
}

TEST(Importer, SendsFullBatchesThenTheRest) {
  std::istringstream in(jsonLines(7));
  auto source = makeRowSource(in, InputFormat::JsonLines);
  std::vector<std::pair<size_t, size_t>> batches;  // first row, size
  std::vector<std::string> etags;
  RecordingProgress progress;
  const size_t written = importRows(
      *source, 3, true,
      [&](std::vector<GenericRow>& batch, size_t firstRow) {
        batches.emplace_back(firstRow, batch.size());
        for (const GenericRow& row : batch) etags.push_back(row.etag());
      },
      progress);
  EXPECT_EQ(written, 7u);
  EXPECT_EQ(batches, (std::vector<std::pair<size_t, size_t>>{{0, 3}, {3, 3}, {6, 1}}));
  // --force writes every row unconditionally, whatever the file says.
  EXPECT_EQ(etags, std::vector<std::string>(7, "*"));
  EXPECT_EQ(progress.updates, (std::vector<size_t>{3, 6, 7}));
  EXPECT_EQ(progress.finished, std::vector<size_t>{7});
}

TEST(Importer, StopsAtTheFirstRefusedBatchAndStillFinishesTheProgress) {
  std::istringstream in(jsonLines(5));
  auto source = makeRowSource(in, InputFormat::JsonLines);
  RecordingProgress progress;
  size_t calls = 0;
  const auto refuseSecond = [&](std::vector<GenericRow>& batch, size_t) {
    if (++calls == 2) throw std::runtime_error("refused");
    EXPECT_EQ(batch.front().etag(), "e");
  };
  EXPECT_THROW(importRows(*source, 2, false, refuseSecond, progress), std::runtime_error);
  EXPECT_EQ(calls, 2u);
  EXPECT_EQ(progress.finished, std::vector<size_t>{2});
}

TEST(Importer, ABadLineStopsTheImportAfterTheBatchesBeforeIt) {
  std::istringstream in(jsonLines(2) + "{\"partition\":\"p\"}\n");
  auto source = makeRowSource(in, InputFormat::JsonLines);
  RecordingProgress progress;
  size_t sent = 0;
  try {
    importRows(*source, 1, false, [&](std::vector<GenericRow>& batch, size_t) { sent += batch.size(); },
               progress);
    ADD_FAILURE() << "imported a row without a row key";
  } catch (const InputError& error) {
    EXPECT_STREQ(error.what(), "line 3: missing \"rowKey\"");
  }
  EXPECT_EQ(sent, 2u);
}

std::vector<GenericRow> page(int first, int count) {
  std::vector<GenericRow> rows;
  for (int i = first; i < first + count; ++i) rows.emplace_back("p", "r" + std::to_string(i));
  return rows;
}

TEST(Pager, ReadsPagesUntilOneComesBackShort) {
  std::vector<int32_t> asked;
  std::vector<std::string> keys;
  const size_t total = readAllPages(
      1, 2,
      [&](int32_t number, int32_t size) {
        asked.push_back(number);
        EXPECT_EQ(size, 2);
        return number < 3 ? page((number - 1) * 2, 2) : page(4, 1);
      },
      [&](const GenericRow& row) { keys.push_back(row.rowKey()); });
  EXPECT_EQ(total, 5u);
  EXPECT_EQ(asked, (std::vector<int32_t>{1, 2, 3}));
  EXPECT_EQ(keys, (std::vector<std::string>{"r0", "r1", "r2", "r3", "r4"}));

  // A full last page costs one more request, which comes back empty.
  asked.clear();
  EXPECT_EQ(readAllPages(1, 2,
                         [&](int32_t number, int32_t) {
                           asked.push_back(number);
                           return number == 1 ? page(0, 2) : page(0, 0);
                         },
                         [](const GenericRow&) {}),
            2u);
  EXPECT_EQ(asked, (std::vector<int32_t>{1, 2}));
}

TEST(Pager, RefusesAServiceThatRepeatsThePage) {
  try {
    readAllPages(1, 2, [](int32_t, int32_t) { return page(0, 2); }, [](const GenericRow&) {});
    ADD_FAILURE() << "looped over the same page";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "the service returned the same rows for pages 1 and 2");
  }
}

TEST(Progress, BarAndLineTexts) {
  EXPECT_EQ(progressBar(1500, 3000, 0.6, 10), "[#####-----]  1500/3000 rows  50%  2500 rows/s  ETA 0:01");
  EXPECT_EQ(progressBar(3000, 3000, 1.2, 10), "[##########]  3000/3000 rows  100%  2500 rows/s");
  EXPECT_EQ(progressBar(40, std::nullopt, 2.0, 10), "40 rows  20 rows/s");
  EXPECT_EQ(progressLine(1500, 3000, 0.6), "imported 1500 of 3000 rows (50%), 2500 rows/s");
  EXPECT_EQ(progressLine(0, 0, 0), "imported 0 of 0 rows (100%)");
  const struct {
    double seconds;
    const char* text;
  } durations[] = {{0, "0:00"}, {7.4, "0:07"}, {750, "12:30"}, {3723, "1:02:03"}};
  for (const auto& d : durations) EXPECT_EQ(formatDuration(d.seconds), d.text);
}

}  // namespace
}  // namespace velatable
