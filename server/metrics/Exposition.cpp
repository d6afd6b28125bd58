/*
 * Builds the exposition text by appending to one string: the caller writes a family's header
 * lines, then its samples or histogram, and takes the text at the end. series() writes the part of
 * a line before the value; sample() and histogram() complete it with a space, the number and a
 * line break.
 */
#include "metrics/Exposition.h"

#include <charconv>
#include <cmath>

namespace vela {
namespace server {

std::string numberText(double value) {
  if (std::isinf(value)) return value > 0 ? "+Inf" : "-Inf";
  if (std::isnan(value)) return "NaN";
  // Fixed notation, shortest exact: "0.0001", not "1e-04".
  char text[400];
  // The longest fixed form of a double, one near the smallest, is under 350 characters, so the
  // buffer can't run out and the error needs no check.
  const auto written = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed);
  return std::string(text, written.ptr);
}

// Only label values are escaped: help must come without line breaks or backslashes.
void Exposition::family(std::string_view name, std::string_view type, std::string_view help) {
  text_.append("# HELP ").append(name).append(" ").append(help).append("\n");
  text_.append("# TYPE ").append(name).append(" ").append(type).append("\n");
}

void Exposition::series(std::string_view name, std::string_view suffix, const Labels& labels) {
  text_.append(name).append(suffix);
  if (labels.empty()) return;
  text_.push_back('{');
  for (std::size_t i = 0; i < labels.size(); ++i) {
    if (i > 0) text_.push_back(',');
    text_.append(labels[i].first).append("=\"");
    for (const char c : labels[i].second) {
      if (c == '\\') {
        text_.append("\\\\");
      } else if (c == '"') {
        text_.append("\\\"");
      } else if (c == '\n') {
        text_.append("\\n");
      } else {
        text_.push_back(c);
      }
    }
    text_.push_back('"');
  }
  text_.push_back('}');
}

void Exposition::sample(std::string_view name, const Labels& labels, uint64_t value) {
  series(name, "", labels);
  text_.append(" ").append(std::to_string(value)).append("\n");
}

void Exposition::sample(std::string_view name, const Labels& labels, double value) {
  series(name, "", labels);
  text_.append(" ").append(numberText(value)).append("\n");
}

// reading.cumulative must already hold running totals, with one entry more than buckets.upper for
// the +Inf line.
void Exposition::histogram(std::string_view name, const Labels& labels,
                           const HistogramReading& reading, const Buckets& buckets) {
  Labels withBound = labels;
  withBound.emplace_back("le", "");
  for (std::size_t i = 0; i < reading.cumulative.size(); ++i) {
    // Bounds are kept in ticks: 250 at 1000 ticks per unit is written as 0.25. withBound only
    // views this string, so it must live until series() has copied it.
    const std::string bound =
        i < buckets.upper.size()
            ? numberText(static_cast<double>(buckets.upper[i]) / buckets.ticksPerUnit)
            : "+Inf";
    withBound.back().second = bound;
    series(name, "_bucket", withBound);
    text_.append(" ").append(std::to_string(reading.cumulative[i])).append("\n");
  }
  series(name, "_sum", labels);
  text_.append(" ").append(numberText(reading.sum)).append("\n");
  series(name, "_count", labels);
  text_.append(" ").append(std::to_string(reading.count)).append("\n");
}

}  // namespace server
}  // namespace vela
