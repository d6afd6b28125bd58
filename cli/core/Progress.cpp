/*
 * Turns row counts into progress output on a stream. makeProgressReporter picks a redrawn bar or
 * plain lines, depending on whether the stream is a terminal. The caller then reports its running
 * count through update(), which limits how often it writes, and closes with finish(). Both writing
 * reporters measure time from their own construction and ask the share callback afresh for each
 * output.
 */
#include "Progress.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>

namespace velatable {
namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// No time elapsed gives an empty text instead of a division by zero, and the callers then leave
// the speed out. 1500 rows in 0.6 seconds give "2500 rows/s".
std::string rate(size_t done, double seconds) {
  if (seconds <= 0) return "";
  return std::to_string(static_cast<long long>(std::llround(done / seconds))) + " rows/s";
}

// Clamps to 0..1 and cuts off the fraction, so a share of 0.999 shows as 99%.
std::string percent(double share) {
  return std::to_string(static_cast<int>(std::min(1.0, std::max(0.0, share)) * 100)) + "%";
}

// Calling an empty std::function throws, so a missing callback is turned into "no share" here.
std::optional<double> shareOf(const ShareDone& share) { return share ? share() : std::nullopt; }

class TerminalProgress final : public ProgressReporter {
 public:
  TerminalProgress(std::FILE* stream, ShareDone share)
      : stream_(stream), share_(std::move(share)) {}

  void update(size_t done) override {
    const auto now = Clock::now();
    // Redrawing more often than the eye can follow only slows the import.
    if (drawn_ && now - lastDraw_ < std::chrono::milliseconds(100)) return;
    draw(done);
    lastDraw_ = now;
  }

  // Skips the 100 ms limit of update(), so the last count is shown even right after a redraw.
  void finish(size_t done) override {
    draw(done);
    std::fputc('\n', stream_);
    std::fflush(stream_);
  }

 private:
  void draw(size_t done) {
    // \r back to the line's start, \033[K clears what a longer line left.
    std::fprintf(stream_, "\r%s\033[K",
                 progressBar(done, shareOf(share_), secondsSince(start_)).c_str());
    std::fflush(stream_);
    drawn_ = true;
  }

  std::FILE* stream_;
  ShareDone share_;
  Clock::time_point start_ = Clock::now();
  Clock::time_point lastDraw_;
  // Lets the first update() draw at once; lastDraw_ holds no real time before that.
  bool drawn_ = false;
};

class LineProgress final : public ProgressReporter {
 public:
  LineProgress(std::FILE* stream, ShareDone share) : stream_(stream), share_(std::move(share)) {}

  void update(size_t done) override {
    const auto now = Clock::now();
    if (now - lastLine_ < std::chrono::seconds(1)) return;
    print(done);
    lastLine_ = now;
    printed_ = true;
  }

  // A short import says nothing: the command's own summary is enough.
  void finish(size_t done) override {
    if (printed_) print(done);
  }

 private:
  void print(size_t done) {
    std::fprintf(stream_, "%s\n",
                 progressLine(done, shareOf(share_), secondsSince(start_)).c_str());
    std::fflush(stream_);
  }

  std::FILE* stream_;
  ShareDone share_;
  Clock::time_point start_ = Clock::now();
  // Starting at start_ holds the first line back for a second. Members are initialised in
  // declaration order, so start_ must stay above this one.
  Clock::time_point lastLine_ = start_;
  bool printed_ = false;
};

class SilentProgress final : public ProgressReporter {
 public:
  void update(size_t) override {}
  void finish(size_t) override {}
};

}  // namespace

std::string formatDuration(double seconds) {
  // Rounding comes before the split, so 59.6 becomes 60 and prints "1:00", not "0:60". Zero,
  // negative and NaN input print "0:00".
  const long long total = seconds > 0 ? std::llround(seconds) : 0;
  const long long hours = total / 3600;
  const long long minutes = (total / 60) % 60;
  const long long secs = total % 60;
  char buffer[32];
  if (hours > 0) {
    std::snprintf(buffer, sizeof buffer, "%lld:%02lld:%02lld", hours, minutes, secs);
  } else {
    std::snprintf(buffer, sizeof buffer, "%lld:%02lld", minutes, secs);
  }
  return buffer;
}

std::string progressBar(size_t done, std::optional<double> share, double seconds, size_t barWidth) {
  std::string text;
  if (share) {
    // The cap keeps barWidth - filled from wrapping around when the share exceeds 1. A share of
    // 0.5 with a width of 24 fills 12.
    const size_t filled = std::min(barWidth, static_cast<size_t>(*share * barWidth));
    text = "[" + std::string(filled, '#') + std::string(barWidth - filled, '-') + "]  ";
  }
  text += std::to_string(done) + " rows";
  if (share) text += "  " + percent(*share);
  const std::string speed = rate(done, seconds);
  if (!speed.empty()) text += "  " + speed;
  // Assumes the rest runs at the average pace so far: 30 seconds at a share of 0.25 leave 30 *
  // 0.75 / 0.25 = 90, shown as "1:30". A share of 0 would divide by zero, and at 1 nothing is left
  // to wait for.
  if (share && *share > 0 && *share < 1 && seconds > 0) {
    text += "  ETA " + formatDuration(seconds * (1 - *share) / *share);
  }
  return text;
}

std::string progressLine(size_t done, std::optional<double> share, double seconds) {
  std::string text = "imported " + std::to_string(done) + " rows";
  if (share) text += " (" + percent(*share) + ")";
  const std::string speed = rate(done, seconds);
  if (!speed.empty()) text += ", " + speed;
  return text;
}

std::unique_ptr<ProgressReporter> makeProgressReporter(std::FILE* stream, ShareDone share) {
  if (isatty(fileno(stream))) return std::make_unique<TerminalProgress>(stream, std::move(share));
  return std::make_unique<LineProgress>(stream, std::move(share));
}

std::unique_ptr<ProgressReporter> makeSilentProgress() {
  return std::make_unique<SilentProgress>();
}

}  // namespace velatable
