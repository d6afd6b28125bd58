/*
 * Sends the same operations through the library and through the raw client to one recording
 * service, and compares what arrived. Each pair runs in turn, library first, and its two requests
 * are cut from the end of the recorder's growing list. The first difference in a pair becomes one
 * line of the result, so an empty result means that all pairs matched.
 */
#include "WireCheck.h"

#include <functional>
#include <memory>

#include "BenchRow.h"
#include "HostSetup.h"
#include "RawCpprest.h"
#include "SmallOperations.h"
#include "Workload.h"
#include "vela/TableStore.h"

namespace vela {
namespace bench {
namespace {

namespace store = vela::HttpClient::TableStore;
using testing::RecordedRequest;

// Stops at the first part that differs, in the order method, target, headers, body, and returns an
// empty string when all are equal.
std::string firstDifference(const RecordedRequest& library, const RecordedRequest& raw) {
  if (library.method != raw.method) return "method " + library.method + " vs " + raw.method;
  if (library.target != raw.target) return "target " + library.target + " vs " + raw.target;
  if (library.headers != raw.headers) {
    std::string text = "headers:";
    for (const auto& h : library.headers) text += " [" + h.first + ": " + h.second + "]";
    text += " vs";
    for (const auto& h : raw.headers) text += " [" + h.first + ": " + h.second + "]";
    return text;
  }
  if (library.body != raw.body) {
    size_t at = 0;
    // Finds the first differing byte, or the end of the shorter body when one is the start of the
    // other: "abc" and "abd" give 2, "ab" and "abc" also give 2. The excerpts begin there and may
    // be empty.
    while (at < library.body.size() && at < raw.body.size() && library.body[at] == raw.body[at])
      ++at;
    return "body differs at byte " + std::to_string(at) + ": ..." + library.body.substr(at, 60) +
           " vs ..." + raw.body.substr(at, 60);
  }
  return std::string();
}

}  // namespace

std::vector<std::string> compareWire(const testing::PathAnswers& answers,
                                     const std::u16string& restoreAddress) {
  testing::ScriptedService::Options options;
  options.byPath = answers;
  testing::ScriptedService recorder(options);
  const std::string address = "http://127.0.0.1:" + std::to_string(recorder.port());
  // This moves the library's target for the whole process, so it must be set back before
  // returning.
  pointLibraryAt(std::u16string(address.begin(), address.end()));
  const RawClient raw(address, kOwner);

  struct Pair {
    std::string name;
    std::function<bool()> library;
    std::function<bool()> raw;
  };
  std::vector<Pair> pairs;
  for (SmallOperation& operation : smallOperations(raw)) {
    pairs.push_back({operation.name, operation.library, operation.raw});
  }
  auto rows = std::make_shared<std::vector<BenchRow>>(makeRows(50));
  // The library's lambda keeps the pointer list alive but not the rows behind it; those live
  // through the local rows variable.
  auto pointers = std::make_shared<std::vector<ITableRow*>>(pointersTo(*rows));
  pairs.push_back({"addRows", [pointers] { return store::addRows(kNamespace, kTable, *pointers); },
                   [rows, &raw] { return raw.addRows(kNamespace, kTable, *rows); }});
  auto filter = scanFilter(1000);
  const store::RowFactory factory = [] { return std::make_shared<BenchRow>(); };
  pairs.push_back(
      {"scanRows",
       [filter, &factory] {
         return store::scanRows(kNamespace, pageTable(1000), filter.get(), factory).size() == 1000;
       },
       [&raw] { return raw.scanRows(kNamespace, pageTable(1000), 1000).size() == 1000; }});

  std::vector<std::string> mismatches;
  // The number of requests that belong to earlier pairs. The recorder returns its full list each
  // time, so after one pair of two requests, the next list of four loses its first two.
  std::size_t earlier = 0;
  for (const Pair& pair : pairs) {
    const bool libraryOk = pair.library();
    const bool rawOk = pair.raw();
    std::vector<RecordedRequest> seen = recorder.requests();
    seen.erase(seen.begin(), seen.begin() + static_cast<std::ptrdiff_t>(earlier));
    // Added before the check, so that a failed pair with one or three requests does not shift the
    // pairs after it.
    earlier += seen.size();
    // Exactly two requests are needed before seen[0] and seen[1] can be read as the library's and
    // the baseline's.
    if (!libraryOk || !rawOk || seen.size() != 2) {
      mismatches.push_back(pair.name + ": the exchange failed (library " +
                           (libraryOk ? "ok" : "failed") + ", raw " + (rawOk ? "ok" : "failed") +
                           ", " + std::to_string(seen.size()) + " requests seen)");
      continue;
    }
    const std::string difference = firstDifference(seen[0], seen[1]);
    if (!difference.empty()) mismatches.push_back(pair.name + ": " + difference);
  }
  pointLibraryAt(restoreAddress);
  return mismatches;
}

}  // namespace bench
}  // namespace vela
