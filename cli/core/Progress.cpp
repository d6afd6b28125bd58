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

std::string rate(size_t done, double seconds) {
  if (seconds <= 0) return "";
  return std::to_string(static_cast<long long>(std::llround(done / seconds))) + " rows/s";
}

std::string percent(size_t done, size_t total) {
  const size_t share = total == 0 ? 100 : std::min<size_t>(100, done * 100 / total);
  return std::to_string(share) + "%";
}

class TerminalProgress final : public ProgressReporter {
 public:
  TerminalProgress(std::FILE* stream, std::optional<size_t> total) : stream_(stream), total_(total) {}

  void update(size_t done) override {
    const auto now = Clock::now();
    // Redrawing more often than the eye can follow only slows the import.
    if (drawn_ && now - lastDraw_ < std::chrono::milliseconds(100)) return;
    draw(done);
    lastDraw_ = now;
  }

  void finish(size_t done) override {
    draw(done);
    std::fputc('\n', stream_);
    std::fflush(stream_);
  }

 private:
  void draw(size_t done) {
    // \r back to the line's start, \033[K clears what a longer line left.
    std::fprintf(stream_, "\r%s\033[K", progressBar(done, total_, secondsSince(start_)).c_str());
    std::fflush(stream_);
    drawn_ = true;
  }

  std::FILE* stream_;
  std::optional<size_t> total_;
  Clock::time_point start_ = Clock::now();
  Clock::time_point lastDraw_;
  bool drawn_ = false;
};

class LineProgress final : public ProgressReporter {
 public:
  LineProgress(std::FILE* stream, std::optional<size_t> total) : stream_(stream), total_(total) {}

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
    std::fprintf(stream_, "%s\n", progressLine(done, total_, secondsSince(start_)).c_str());
    std::fflush(stream_);
  }

  std::FILE* stream_;
  std::optional<size_t> total_;
  Clock::time_point start_ = Clock::now();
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

std::string progressBar(size_t done, std::optional<size_t> total, double seconds, size_t barWidth) {
  std::string text;
  if (total) {
    const size_t filled = *total == 0 ? barWidth : std::min(barWidth, done * barWidth / *total);
    text = "[" + std::string(filled, '#') + std::string(barWidth - filled, '-') + "]  ";
    text += std::to_string(done) + "/" + std::to_string(*total) + " rows  " + percent(done, *total);
  } else {
    text = std::to_string(done) + " rows";
  }
  const std::string speed = rate(done, seconds);
  if (!speed.empty()) text += "  " + speed;
  if (total && done > 0 && done < *total && seconds > 0) {
    text += "  ETA " + formatDuration((*total - done) * seconds / done);
  }
  return text;
}

std::string progressLine(size_t done, std::optional<size_t> total, double seconds) {
  std::string text = "imported " + std::to_string(done);
  if (total) text += " of " + std::to_string(*total);
  text += " rows";
  if (total) text += " (" + percent(done, *total) + ")";
  const std::string speed = rate(done, seconds);
  if (!speed.empty()) text += ", " + speed;
  return text;
}

std::unique_ptr<ProgressReporter> makeProgressReporter(std::FILE* stream, std::optional<size_t> total) {
  if (isatty(fileno(stream))) return std::make_unique<TerminalProgress>(stream, total);
  return std::make_unique<LineProgress>(stream, total);
}

std::unique_ptr<ProgressReporter> makeSilentProgress() { return std::make_unique<SilentProgress>(); }

}  // namespace velatable
