// What the scenarios found: one line per measure, with the library's figure,
// the raw baseline's, their ratio and the target it is held to. Collected
// across scenarios so that one can be compared with another (B3 with B2, 16
// threads with 4) and printed as one table at the end.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vela {
namespace bench {

enum class Verdict { Info, Met, Over };

struct Finding {
  std::string scenario;  // "B1 createNamespace"
  std::string measure;   // "latency p50 (µs)"
  double library = 0;
  std::optional<double> raw;  // absent where there is no baseline
  std::optional<double> ratio;
  std::string target;  // "≤ 1.10× raw"; empty for figures without a target
  Verdict verdict = Verdict::Info;
};

// A ratio library / raw held to at most `limit`, or at least `limit`.
Finding atMost(std::string scenario, std::string measure, double library, double raw, double limit,
               std::string target);
Finding atLeast(std::string scenario, std::string measure, double library, double raw, double limit,
                std::string target);
Finding info(std::string scenario, std::string measure, double library,
             std::optional<double> raw = std::nullopt);

class Findings {
 public:
  // Scenarios may run more than once while the benchmark library settles on
  // an iteration count; the last run replaces earlier ones.
  static void record(Finding finding);
  static std::optional<Finding> find(const std::string& scenario, const std::string& measure);
  static std::vector<Finding> all();
};

// | Scenario | Measure | Library | Raw | Ratio | Target | Result |
std::string markdownTable(const std::vector<Finding>& findings);

// One finding a line, tab-separated: scenario, measure, library, raw, ratio,
// target, result (met, over, or empty); empty fields where there is none.
std::string tabSeparated(const std::vector<Finding>& findings);

}  // namespace bench
}  // namespace vela
