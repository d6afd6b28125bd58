// B7's summary: one row per measure, the service beside its limit measured
// in the same round, over several rounds. The figures are the medians; a
// measure whose service or limit figure moves more than 2x between rounds
// is named with its range.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace vela {
namespace bench {

class RoundTable {
 public:
  // higherIsBetter: rows/s (the ratio must reach target); otherwise a time
  // (the ratio must stay at or under it). unit names the figures ("rows/s").
  struct Measure {
    std::string name;
    std::string limitName;
    std::string unit;
    bool higherIsBetter;
    double target;
  };

  // Returns the measure's index, for add.
  std::size_t measure(Measure measure);
  void add(std::size_t index, double service, double limit);

  // The Markdown table, then one line per figure that swung more than 2x.
  std::string markdown() const;
  // Whether the measure's median ratio missed its target, and that ratio.
  bool missed(std::size_t index) const;
  double ratio(std::size_t index) const;
  // The lowest and highest ratio over the rounds.
  std::pair<double, double> ratioRange(std::size_t index) const;

 private:
  struct Row {
    Measure measure;
    std::vector<double> service, limit, ratio;
  };
  bool met(const Row& row) const;
  std::vector<Row> rows_;
};

}  // namespace bench
}  // namespace vela
