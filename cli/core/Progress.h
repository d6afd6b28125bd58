// Progress of a long import: a redrawn bar on a terminal, plain lines
// otherwise (logs, pipes, CI).
#pragma once

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace velatable {

class ProgressReporter {
 public:
  virtual ~ProgressReporter() = default;
  // done rows so far.
  virtual void update(size_t done) = 0;
  // Once at the end, also after a failure, so that a bar is left on its own line.
  virtual void finish(size_t done) = 0;
};

// How far through its input an import is, from 0 to 1: the bytes read of
// the input's size. Rows are counted as they go; the share is by bytes,
// since a row's lines are not known before it is read.
using ShareDone = std::function<std::optional<double>()>;

// "[##########----------]  1500 rows  50%  2500 rows/s  ETA 0:01"; without
// a share the bar, the share and the ETA are left out.
std::string progressBar(size_t done, std::optional<double> share, double seconds,
                        size_t barWidth = 24);
// "imported 1500 rows (50%), 2500 rows/s".
std::string progressLine(size_t done, std::optional<double> share, double seconds);
// "0:07", "12:30", "1:02:03".
std::string formatDuration(double seconds);

// A bar when the stream is a terminal, else plain lines at most once a second
// (none for an import shorter than that), both written to the stream (standard error, so that
// standard output stays the command's result). share may be empty (a pipe: no size to go by).
std::unique_ptr<ProgressReporter> makeProgressReporter(std::FILE* stream, ShareDone share);
// Says nothing.
std::unique_ptr<ProgressReporter> makeSilentProgress();

}  // namespace velatable
