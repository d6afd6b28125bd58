// The import and paging loops, with the service replaced by functions.
#include <gtest/gtest.h>

#include <sstream>

#include "Importer.h"
#include "Pager.h"
#include "Progress.h"
#include "RowText.h"

namespace velatable {
namespace {

// Keeps update and finish calls apart, so a test can check the running totals and also that finish
// came exactly once.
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
    text += R"({"partition":"p","rowKey":"r)" + std::to_string(i) +
            R"(","etag":"e"})"
            "\n";
  }
  return text;
}

struct Rejected {
  size_t line;
  std::string reason;
  // Needed by EXPECT_EQ, which compares a recorded rejection with the expected line and reason in
  // one step.
  bool operator==(const Rejected& other) const {
    return line == other.line && reason == other.reason;
  }
};

// Runs an import of text with settings; the writer refuses a batch that
// holds a row whose key is in refusedKeys.
struct ImportRun {
  std::vector<size_t> batchSizes;
  std::vector<std::string> etags;
  std::vector<Rejected> rejected;
  RecordingProgress progress;
  ImportTally tally;
  // Must be filled before run is called; the writer looks keys up here for every batch it gets.
  std::vector<std::string> refusedKeys;

  void run(const std::string& text, const ImportSettings& settings, SourceOptions options = {}) {
    std::istringstream in(text);
    auto source = makeRowSource(in, options);
    importRows(
        *source, settings,
        [&](const std::vector<vela::DynamicRow>& batch) {
          // The whole batch is checked before anything is recorded, so a refused batch leaves no
          // trace in batchSizes or etags, like a write that takes all rows or none.
          for (const vela::DynamicRow& row : batch) {
            for (const std::string& key : refusedKeys)
              if (rowKeyOf(row) == key) throw BatchRefused("row " + key + " exists");
          }
          batchSizes.push_back(batch.size());
          for (const vela::DynamicRow& row : batch) etags.push_back(etagOf(row));
        },
        [&](size_t line, const std::string&, const std::string& reason) {
          // Line and reason are kept; the text passed between them is left unnamed and not checked
          // by these tests.
          rejected.push_back({line, reason});
        },
        progress, tally);
  }
};

TEST(Importer, SendsFullBatchesThenTheRest) {
  ImportRun run;
  ImportSettings settings;
  settings.batchSize = 3;
  settings.force = true;
  // Seven rows in batches of three go out as 3, 3 and 1. Progress is told the running total after
  // each batch, hence 3, 6, 7 and not the batch sizes.
  run.run(jsonLines(7), settings);
  EXPECT_EQ(run.tally.imported, 7u);
  EXPECT_EQ(run.batchSizes, (std::vector<size_t>{3, 3, 1}));
  // --force writes every row unconditionally, whatever the file says.
  EXPECT_EQ(run.etags, std::vector<std::string>(7, "*"));
  EXPECT_EQ(run.progress.updates, (std::vector<size_t>{3, 6, 7}));
  EXPECT_EQ(run.progress.finished, std::vector<size_t>{7});
}

TEST(Importer, StopsAtTheFirstRefusedBatchAndSaysWhereToResume) {
  ImportRun run;
  // With two rows per batch, r3 sits in the second batch {r2, r3}. That batch is refused as a
  // whole and r4 is never sent, so just r0 and r1 count as imported.
  run.refusedKeys = {"r3"};
  ImportSettings settings;
  settings.batchSize = 2;
  EXPECT_THROW(run.run(jsonLines(5), settings), BatchRefused);
  EXPECT_EQ(run.batchSizes, std::vector<size_t>{2});
  EXPECT_EQ(run.tally.imported, 2u);
  EXPECT_EQ(run.tally.doneThroughLine, 2u);
  // finish must be reported even though importRows leaves with an exception.
  EXPECT_EQ(run.progress.finished, std::vector<size_t>{2});
}

TEST(Importer, ABadLineStopsTheImportAfterTheBatchesBeforeIt) {
  ImportRun run;
  ImportSettings settings;
  settings.batchSize = 1;
  try {
    run.run(jsonLines(2) + "{\"partition\":\"p\"}\n", settings);
    ADD_FAILURE() << "imported a row without a row key";
  } catch (const RowError& error) {
    EXPECT_STREQ(error.what(), "line 3: missing \"rowKey\"");
  }
  EXPECT_EQ(run.tally.imported, 2u);
  EXPECT_EQ(run.tally.doneThroughLine, 2u);
}

TEST(Importer, ContinuingRejectsBadAndRefusedRowsAndImportsTheRest) {
  ImportRun run;
  run.refusedKeys = {"r1"};
  ImportSettings settings;
  settings.batchSize = 2;
  settings.continueOnError = true;
  // One byte over the limit of 1024. The writer in ImportRun would accept this key, so the
  // rejection has to come from a check made before the row is sent.
  const std::string longKey(1025, 'k');
  run.run(jsonLines(3) + "not json\n" + R"({"partition":"p","rowKey":")" + longKey + "\"}\n" +
              R"({"partition":"p","rowKey":"last"})"
              "\n",
          settings);
  EXPECT_EQ(run.tally.imported, 3u);  // r0, r2, last
  EXPECT_EQ(run.tally.rejected, 3u);
  ASSERT_EQ(run.rejected.size(), 3u);
  // The refused batch {r0, r1} went again row by row: only r1 is rejected.
  EXPECT_EQ(run.rejected[0], (Rejected{2, "row r1 exists"}));
  EXPECT_EQ(run.rejected[1], (Rejected{4, "not valid JSON: Invalid value"}));
  EXPECT_EQ(run.rejected[2], (Rejected{5, "rowKey is 1025 bytes long; at most 1024"}));
}

TEST(Importer, ADryRunChecksEverythingAndSendsNothing) {
  ImportRun run;
  ImportSettings settings;
  settings.dryRun = true;
  settings.continueOnError = true;
  // The fifth line, {}, is valid JSON but has no keys, so it is rejected while the four rows
  // before it count as imported without the writer ever being called.
  run.run(jsonLines(4) + "{}\n", settings);
  EXPECT_TRUE(run.batchSizes.empty());
  EXPECT_EQ(run.tally.imported, 4u);
  EXPECT_EQ(run.tally.rejected, 1u);
}

TEST(Importer, SkipLinesResumesAfterTheLinesGiven) {
  ImportRun run;
  ImportSettings settings;
  SourceOptions csv;
  csv.format = DataFormat::Csv;
  csv.skipLines = 3;  // the header and the rows of lines 2 and 3
  run.run("partition,rowKey\np,a\np,b\np,c\np,d\n", settings, csv);
  EXPECT_EQ(run.tally.imported, 2u);
  EXPECT_EQ(run.tally.skipped, 2u);
}

RowPage page(int first, int count, bool hasMore) {
  RowPage page;
  for (int i = first; i < first + count; ++i)
    page.rows.push_back(makeRow("p", "r" + std::to_string(i)));
  page.hasMore = hasMore;
  if (hasMore) page.next = vela::RowPosition{"p", "r" + std::to_string(first + count - 1)};
  return page;
}

std::string afterText(const std::optional<vela::RowPosition>& after) {
  return after ? after->partition + "/" + after->rowKey : "first";
}

TEST(Pager, ContinuesAfterTheRowEachPageNamesUntilOneSaysItIsTheLast) {
  std::vector<std::string> asked;
  std::vector<std::string> keys;
  const size_t total = readAllPages(
      2,
      [&](const std::optional<vela::RowPosition>& after, int32_t size) {
        asked.push_back(afterText(after));
        EXPECT_EQ(size, 2);
        // A short page that says more follow is no end.
        if (!after) return page(0, 1, true);
        return after->rowKey == "r0" ? page(1, 2, true) : page(3, 2, false);
      },
      [&](const vela::DynamicRow& row) { keys.push_back(rowKeyOf(row)); });
  EXPECT_EQ(total, 5u);
  EXPECT_EQ(asked, (std::vector<std::string>{"first", "p/r0", "p/r2"}));
  EXPECT_EQ(keys, (std::vector<std::string>{"r0", "r1", "r2", "r3", "r4"}));

  // A full last page needs no request for an empty one after it.
  asked.clear();
  EXPECT_EQ(readAllPages(
                2,
                [&](const std::optional<vela::RowPosition>& after, int32_t) {
                  asked.push_back(afterText(after));
                  return page(0, 2, false);
                },
                [](const vela::DynamicRow&) {}),
            2u);
  EXPECT_EQ(asked, (std::vector<std::string>{"first"}));
}

TEST(Pager, RefusesAServiceThatDoesNotMovePastThePageBefore) {
  const struct {
    const char* what;
    RowPage answer;
    const char* message;
  } cases[] = {
      {"the same page again", page(0, 2, true),
       "the service did not move past the row p/r1 when asked to continue after it"},
      {"no row to continue after", [] {
         RowPage more = page(0, 2, true);
         more.next.reset();
         return more;
       }(),
       "the service says more rows follow but names no row to continue after"},
      {"an empty page with more", page(0, 0, true),
       "the service says more rows follow but names no row to continue after"},
  };
  for (const auto& c : cases) {
    try {
      readAllPages(
          2, [&](const std::optional<vela::RowPosition>&, int32_t) { return c.answer; },
          [](const vela::DynamicRow&) {});
      ADD_FAILURE() << c.what << ": looped or ended without an error";
    } catch (const std::runtime_error& error) {
      EXPECT_STREQ(error.what(), c.message) << c.what;
    }
  }
}

TEST(Progress, BarAndLineTexts) {
  // 1500 rows in 0.6 s make 2500 rows/s, and half of 10 cells is 5 marks. The other half should
  // take another 0.6 s, shown rounded as 0:01.
  EXPECT_EQ(progressBar(1500, 0.5, 0.6, 10), "[#####-----]  1500 rows  50%  2500 rows/s  ETA 0:01");
  // With the whole input read there is nothing left to wait for, so the ETA is dropped.
  EXPECT_EQ(progressBar(3000, 1.0, 1.2, 10), "[##########]  3000 rows  100%  2500 rows/s");
  // A pipe: no size, so no bar, share or ETA.
  EXPECT_EQ(progressBar(40, std::nullopt, 2.0, 10), "40 rows  20 rows/s");
  EXPECT_EQ(progressLine(1500, 0.5, 0.6), "imported 1500 rows (50%), 2500 rows/s");
  // No time has passed, so no rate can be computed and the text leaves it out rather than divide
  // by zero.
  EXPECT_EQ(progressLine(0, std::nullopt, 0), "imported 0 rows");
  // Seconds are rounded to whole ones, 7.4 to 0:07. Minutes get a leading zero only when hours
  // stand before them: 3723 is 3600 + 2 * 60 + 3, so 1:02:03.
  const struct {
    double seconds;
    const char* text;
  } durations[] = {{0, "0:00"}, {7.4, "0:07"}, {750, "12:30"}, {3723, "1:02:03"}};
  for (const auto& d : durations) EXPECT_EQ(formatDuration(d.seconds), d.text);
}

}  // namespace
}  // namespace velatable
