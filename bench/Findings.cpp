/*
 * Turns pairs of measurements into findings with a ratio and a verdict, keeps them in one
 * process-wide list and formats lists of them as text. The builders and formatters work on their
 * arguments alone; the list is reached through the static methods of Findings, which take its
 * mutex and hand out copies.
 */
#include "Findings.h"

#include <cmath>
#include <cstdio>
#include <mutex>
#include <utility>

namespace vela {
namespace bench {
namespace {

struct Store {
  std::mutex mutex;
  std::vector<Finding> findings;
};

// Created on first use, which C++ makes safe to do from several threads at once.
Store& store() {
  static Store instance;
  return instance;
}

std::string number(double value) {
  char text[64];
  const double magnitude = std::fabs(value);
  // Larger figures get fewer decimals: 1234.6 prints as 1235, 123.42 as 123.4 and 5.678 as 5.68.
  // The magnitude decides, so negative values follow the same steps.
  const char* format = magnitude >= 1000 ? "%.0f" : magnitude >= 100 ? "%.1f" : "%.2f";
  std::snprintf(text, sizeof text, format, value);
  return text;
}

std::string ratioText(double ratio) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f×", ratio);
  return text;
}

const char* verdictText(Verdict verdict) {
  switch (verdict) {
    case Verdict::Met:
      return "met";
    case Verdict::Over:
      return "**over target**";
    case Verdict::Info:
      break;
  }
  return "";
}

Finding withRatio(std::string scenario, std::string measure, double library, double raw) {
  Finding finding;
  finding.scenario = std::move(scenario);
  finding.measure = std::move(measure);
  finding.library = library;
  finding.raw = raw;
  // A zero baseline leaves the ratio absent, which the formatters show as a dash or an empty
  // field.
  if (raw != 0) finding.ratio = library / raw;
  return finding;
}

}  // namespace

Finding atMost(std::string scenario, std::string measure, double library, double raw, double limit,
               std::string target) {
  Finding finding = withRatio(std::move(scenario), std::move(measure), library, raw);
  finding.target = std::move(target);
  // The limit itself still counts as met: 110 against 100 with a limit of 1.10 or a little more is
  // judged on the ratio 1.1. An absent ratio counts as over.
  finding.verdict = finding.ratio && *finding.ratio <= limit ? Verdict::Met : Verdict::Over;
  return finding;
}

Finding atLeast(std::string scenario, std::string measure, double library, double raw, double limit,
                std::string target) {
  Finding finding = withRatio(std::move(scenario), std::move(measure), library, raw);
  finding.target = std::move(target);
  // Here too a missing ratio gives Over, although the target is a lower bound.
  finding.verdict = finding.ratio && *finding.ratio >= limit ? Verdict::Met : Verdict::Over;
  return finding;
}

// The verdict keeps its default, Info, with or without a baseline.
Finding info(std::string scenario, std::string measure, double library, std::optional<double> raw) {
  if (raw) return withRatio(std::move(scenario), std::move(measure), library, *raw);
  Finding finding;
  finding.scenario = std::move(scenario);
  finding.measure = std::move(measure);
  finding.library = library;
  return finding;
}

void Findings::record(Finding finding) {
  Store& s = store();
  std::lock_guard<std::mutex> lock(s.mutex);
  for (Finding& existing : s.findings) {
    // Scenario and measure together form the key. Replacing in place keeps the order of first
    // recording, which is the order of the printed table.
    if (existing.scenario == finding.scenario && existing.measure == finding.measure) {
      existing = std::move(finding);
      return;
    }
  }
  s.findings.push_back(std::move(finding));
}

std::optional<Finding> Findings::find(const std::string& scenario, const std::string& measure) {
  Store& s = store();
  std::lock_guard<std::mutex> lock(s.mutex);
  for (const Finding& existing : s.findings) {
    // Returns a copy, so the caller can use it after the lock is released and later runs do not
    // change it.
    if (existing.scenario == scenario && existing.measure == measure) return existing;
  }
  return std::nullopt;
}

std::vector<Finding> Findings::all() {
  Store& s = store();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.findings;
}

std::string markdownTable(const std::vector<Finding>& findings) {
  std::string table =
      "| Scenario | Measure | Library | Raw | Ratio | Target | Result |\n"
      "|---|---|---:|---:|---:|---|---|\n";
  for (const Finding& f : findings) {
    // Absent values still fill their cell, so each row has the seven columns of the header.
    table += "| " + f.scenario + " | " + f.measure + " | " + number(f.library) + " | " +
             (f.raw ? number(*f.raw) : std::string("—")) + " | " +
             (f.ratio ? ratioText(*f.ratio) : std::string("—")) + " | " +
             (f.target.empty() ? std::string("—") : f.target) + " | " + verdictText(f.verdict) +
             " |\n";
  }
  return table;
}

std::string tabSeparated(const std::vector<Finding>& findings) {
  auto exact = [](double value) {
    char text[64];
    // Six significant digits whatever the size: 1234567 becomes 1.23457e+06.
    std::snprintf(text, sizeof text, "%.6g", value);
    return std::string(text);
  };
  std::string lines;
  for (const Finding& f : findings) {
    // Plain words here, without the bold marks of verdictText.
    const char* result = f.verdict == Verdict::Met    ? "met"
                         : f.verdict == Verdict::Over ? "over"
                                                      : "";
    lines += f.scenario + "\t" + f.measure + "\t" + exact(f.library) + "\t" +
             (f.raw ? exact(*f.raw) : std::string()) + "\t" +
             (f.ratio ? exact(*f.ratio) : std::string()) + "\t" + f.target + "\t" + result + "\n";
  }
  return lines;
}

}  // namespace bench
}  // namespace vela
