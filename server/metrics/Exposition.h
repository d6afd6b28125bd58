// The text a collector scrapes: Prometheus's text exposition format,
// version 0.0.4. Each family has its "# HELP" and "# TYPE" lines, then its
// samples, one a line: name{label="value",...} value. Label values are
// escaped as the format says (\\, \" and \n), so no value can break a line.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "counters/Histogram.h"

namespace vela {
namespace server {

inline constexpr std::string_view kExpositionContentType =
    "text/plain; version=0.0.4; charset=utf-8";

class Exposition {
 public:
  using Labels = std::vector<std::pair<std::string_view, std::string_view>>;

  // type: "counter", "gauge" or "histogram".
  void family(std::string_view name, std::string_view type, std::string_view help);
  void sample(std::string_view name, const Labels& labels, uint64_t value);
  void sample(std::string_view name, const Labels& labels, double value);
  // The family's _bucket lines (labels and le), _sum and _count.
  void histogram(std::string_view name, const Labels& labels, const HistogramReading& reading,
                 const Buckets& buckets);

  std::string take() { return std::move(text_); }

 private:
  void series(std::string_view name, std::string_view suffix, const Labels& labels);

  std::string text_;
};

// A number as the format writes it: shortest exact form, "+Inf" for infinity.
std::string numberText(double value);

}  // namespace server
}  // namespace vela
