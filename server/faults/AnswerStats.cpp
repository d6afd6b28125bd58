#include "faults/AnswerStats.h"

#include "http/JsonResponse.h"
#include "domain/JsonWriter.h"

namespace vela {
namespace server {

void AnswerStats::recordAnswer(std::string_view method, unsigned status, std::string_view body) {
  // Methods of the client's own making are lumped together: the counts must
  // not grow with whatever a client sends.
  static constexpr std::string_view kKnown[] = {"GET",  "POST",  "PUT",    "DELETE",
                                                "HEAD", "PATCH", "OPTIONS"};
  std::string_view counted = "OTHER";
  for (std::string_view known : kKnown) {
    // The comparison is case-sensitive, so "get" is counted as OTHER.
    if (method == known) counted = known;
  }
  // The code is read from the body before the lock is taken, so other threads do not wait for that
  // work.
  const int code = envelopeCode(body);
  std::lock_guard<std::mutex> lock(mutex_);
  ++requests_;
  // A key seen for the first time starts at zero and becomes 1 here.
  ++answers_[Key{std::string(counted), status, code}];
}

void AnswerStats::recordFault() {
  std::lock_guard<std::mutex> lock(mutex_);
  ++faults_;
}

std::string AnswerStats::json() const {
  std::lock_guard<std::mutex> lock(mutex_);
  JsonWriter writer;
  writer.beginObject();
  writer.key("requests").integer(static_cast<int64_t>(requests_));
  writer.key("faultsApplied").integer(static_cast<int64_t>(faults_));
  writer.key("answers").beginArray();
  // The map is ordered by its key, so entries come out by method, then status, then code: DELETE
  // before GET, 200 before 404.
  for (const auto& [key, count] : answers_) {
    writer.beginObject();
    writer.key("method").string(std::get<0>(key));
    writer.key("status").integer(std::get<1>(key));
    writer.key("code").integer(std::get<2>(key));
    writer.key("count").integer(static_cast<int64_t>(count));
    writer.endObject();
  }
  writer.endArray();
  return writer.endObject().take();
}

void AnswerStats::reset() {
  std::lock_guard<std::mutex> lock(mutex_);
  answers_.clear();
  requests_ = 0;
  faults_ = 0;
}

}  // namespace server
}  // namespace vela
