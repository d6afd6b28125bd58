/*
 * Keeps the waiting fault rules in order of addition and hands them out to matching requests. Each
 * method locks the one mutex, and bytes_ is kept equal to the summed texts of the rules in the
 * list, so each path that adds or drops a rule adjusts both.
 */
#include "faults/FaultPlan.h"

#include "protocol/ServiceError.h"
#include "protocol/Text.h"

namespace vela {
namespace server {
namespace {

std::size_t textBytes(const FaultRule& rule) {
  return rule.method.size() + rule.pathPrefix.size() + rule.contentType.size() + rule.body.size();
}

}  // namespace

uint64_t FaultPlan::add(FaultRule rule) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (rules_.size() >= kMaxRules) {
    throw tooLarge("the plan already holds " + std::to_string(kMaxRules) + " faults");
  }
  const std::size_t bytes = textBytes(rule);
  // Compares with the room left, which cannot wrap because bytes_ stays within kMaxBytes. With 600
  // bytes left, a rule of 601 is refused.
  if (bytes > kMaxBytes - bytes_) {
    throw tooLarge("the plan's faults would hold more than " + byteSizeText(kMaxBytes) +
                   " of texts; clear some first");
  }
  bytes_ += bytes;
  // Ids start at 1 and are not reused, not even after clear.
  rule.id = ++lastId_;
  rules_.push_back(std::move(rule));
  return lastId_;
}

std::optional<FaultRule> FaultPlan::take(std::string_view method, std::string_view path) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto rule = rules_.begin(); rule != rules_.end(); ++rule) {
    if (!rule->catches(method, path)) continue;
    // Copied before the erase below destroys the rule. A rule with count 2 is left with 1 by the
    // first request and dropped by the second. A remaining of 0 would wrap around, so rules must
    // enter with at least 1.
    FaultRule taken = *rule;
    if (--rule->remaining == 0) {
      bytes_ -= textBytes(*rule);
      rules_.erase(rule);
    }
    return taken;
  }
  return std::nullopt;
}

std::string FaultPlan::listJson() const {
  std::lock_guard<std::mutex> lock(mutex_);
  JsonWriter writer;
  writer.beginArray();
  for (const FaultRule& rule : rules_) writeFaultRule(writer, rule);
  return writer.endArray().take();
}

void FaultPlan::clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  rules_.clear();
  bytes_ = 0;
}

bool FaultPlan::remove(uint64_t id) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto rule = rules_.begin(); rule != rules_.end(); ++rule) {
    if (rule->id != id) continue;
    // Subtracted while the rule still exists; erasing ends the loop because it invalidates the
    // iterator.
    bytes_ -= textBytes(*rule);
    rules_.erase(rule);
    return true;
  }
  return false;
}

}  // namespace server
}  // namespace vela
