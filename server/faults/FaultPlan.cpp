#include "faults/FaultPlan.h"

namespace vela {
namespace server {

std::optional<uint64_t> FaultPlan::add(FaultRule rule) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (rules_.size() >= kMaxRules) return std::nullopt;
  rule.id = ++lastId_;
  rules_.push_back(std::move(rule));
  return lastId_;
}

std::optional<FaultRule> FaultPlan::take(std::string_view method, std::string_view path) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto rule = rules_.begin(); rule != rules_.end(); ++rule) {
    if (!rule->catches(method, path)) continue;
    FaultRule taken = *rule;
    if (--rule->remaining == 0) rules_.erase(rule);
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
}

bool FaultPlan::remove(uint64_t id) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto rule = rules_.begin(); rule != rules_.end(); ++rule) {
    if (rule->id != id) continue;
    rules_.erase(rule);
    return true;
  }
  return false;
}

}  // namespace server
}  // namespace vela
