// What the service's own statements around a row's INSERT cost raw SQLite:
// batches of 1,000 rows in one transaction each (WAL, synchronous=FULL), the
// plain INSERT of the service's columns beside the same with one more of the
// service's habits each (a stored answer head as layout 4 kept it, ON
// CONFLICT DO NOTHING, the unit's savepoint, the partition count's upsert),
// and all of them. The forms run in turn in every round, each on a fresh
// file; ratios are per round against the plain INSERT of that round.
#pragma once

#include <string>
#include <vector>

namespace vela {
namespace bench {

struct StatementCost {
  std::string form;
  double rowsPerSecond = 0;  // median over the rounds
  double low = 0, median = 0, high = 0;  // ratio to the plain INSERT
};

std::vector<StatementCost> measureStatementCosts(const std::string& directory, int rounds,
                                                 long rows);

}  // namespace bench
}  // namespace vela
