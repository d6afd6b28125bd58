// Progress of a long import: a redrawn bar on a terminal, plain lines
// otherwise (logs, pipes, CI).
#pragma once

#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

namespace velatable {

class ProgressReporter {
 public:
  virtual ~ProgressReporter() = default;
  // done rows so far, of total when known.
  virtual void update(size_t done) = 0;
  // Once at the end, also after a failure, so that a bar is left on its own line.
  virtual void finish(size_t done) = 0;
};

// "[##########----------]  1500/3000 rows  50%  2500 rows/s  ETA 0:01"; without
// a total the bar, the share and the ETA are left out.
std::string progressBar(size_t done, std::optional<size_t> total, double seconds, size_t barWidth = 24);
// "imported 1500 of 3000 rows (50%), 2500 rows/s".
std::string progressLine(size_t done, std::optional<size_t> total, double seconds);
// "0:07", "12:30", "1:02:03".
std::string formatDuration(double seconds);

// A bar when the stream is a terminal, else plain lines at most once a second
// (none for an import shorter than that), both written to the stream (standard error, so that standard output stays
// the command's result).
std::unique_ptr<ProgressReporter> makeProgressReporter(std::FILE* stream, std::optional<size_t> total);
// Says nothing.
std::unique_ptr<ProgressReporter> makeSilentProgress();

}  // namespace velatable
