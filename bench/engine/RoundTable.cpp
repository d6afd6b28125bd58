/*
 * Gathers figures round by round and turns them into a Markdown summary. measure must come first,
 * since its index is what add and the queries take; rows are only appended, so an index stays
 * valid. Both the table and missed take their verdict from met, so they agree.
 */
#include "RoundTable.h"

#include <algorithm>
#include <sstream>

#include "Fixed.h"

namespace vela {
namespace bench {
namespace {

// Sorts its own copy, so the caller's values stay in round order. With an even count it takes the
// upper middle value: 1, 2, 3, 4 gives 3.
double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

std::string figure(double value) {
  if (value >= 10000) return fixed(value / 1000.0, 1) + "k";
  return fixed(value, value >= 100 ? 0 : 2);
}

std::string rangeOf(const std::vector<double>& values) {
  const auto [low, high] = std::minmax_element(values.begin(), values.end());
  return figure(*low) + "–" + figure(*high);
}

// Exactly double is no swing: 100 and 200 pass, 100 and 201 do not. Like rangeOf it dereferences
// the extremes, so values must not be empty.
bool swings(const std::vector<double>& values) {
  const auto [low, high] = std::minmax_element(values.begin(), values.end());
  return *low > 0 && *high > 2 * *low;
}

}  // namespace

std::size_t RoundTable::measure(Measure measure) {
  rows_.push_back(Row{std::move(measure), {}, {}, {}});
  return rows_.size() - 1;
}

void RoundTable::add(std::size_t index, double service, double limit) {
  Row& row = rows_.at(index);
  row.service.push_back(service);
  row.limit.push_back(limit);
  // The ratio is taken within the round, and a limit of zero records 0 instead of dividing.
  row.ratio.push_back(limit > 0 ? service / limit : 0);
}

bool RoundTable::met(const Row& row) const {
  // The median of the ratios can differ from the ratio of the medians: services 10, 20, 30 against
  // limits 40, 10, 20 give 1.5, not 20 / 20.
  const double ratio = median(row.ratio);
  return row.measure.higherIsBetter ? ratio >= row.measure.target : ratio <= row.measure.target;
}

std::string RoundTable::markdown() const {
  std::ostringstream out;
  out << "| measure | service | limit | limit figure | ratio | ratio range | target | |\n"
      << "|---|---:|---|---:|---:|---:|---|---|\n";
  for (const Row& row : rows_) {
    // A measure without rounds is left out, which also keeps the extremes below defined.
    if (row.ratio.empty()) continue;
    const Measure& m = row.measure;
    out << "| " << m.name << " (" << m.unit << ") | " << figure(median(row.service)) << " | "
        << m.limitName << " | " << figure(median(row.limit)) << " | " << fixed(median(row.ratio))
        << " | " << fixed(*std::min_element(row.ratio.begin(), row.ratio.end())) << "–"
        << fixed(*std::max_element(row.ratio.begin(), row.ratio.end())) << " | "
        << (m.higherIsBetter ? "≥ " : "≤ ") << fixed(m.target) << " | "
        << (met(row) ? "met" : "**missed**") << " |\n";
  }
  // Collected apart so that the heading appears only when something swung.
  std::ostringstream swung;
  for (const Row& row : rows_) {
    if (row.ratio.empty()) continue;
    if (swings(row.service))
      swung << "- " << row.measure.name << ", service: " << rangeOf(row.service) << " " << row.measure.unit << "\n";
    if (swings(row.limit))
      swung << "- " << row.measure.name << ", limit: " << rangeOf(row.limit) << " " << row.measure.unit << "\n";
  }
  if (!swung.str().empty())
    out << "\nFigures that moved more than 2x between rounds:\n\n" << swung.str();
  return out.str();
}

bool RoundTable::missed(std::size_t index) const {
  const Row& row = rows_.at(index);
  // A measure that was not run is no miss, though its median would read as 0.
  return !row.ratio.empty() && !met(row);
}

double RoundTable::ratio(std::size_t index) const { return median(rows_.at(index).ratio); }

std::pair<double, double> RoundTable::ratioRange(std::size_t index) const {
  const std::vector<double>& ratios = rows_.at(index).ratio;
  if (ratios.empty()) return {0, 0};
  const auto [low, high] = std::minmax_element(ratios.begin(), ratios.end());
  return {*low, *high};
}

}  // namespace bench
}  // namespace vela
