#include "explorer/TrafficLog.h"

#include <algorithm>
#include <ctime>
#include <vector>

#include <rapidjson/document.h>

#include "http/JsonResponse.h"
#include "domain/JsonWriter.h"
#include "protocol/ResultCode.h"
#include "protocol/Text.h"

namespace vela {
namespace server {
namespace {

// For 1500 ms, seconds is 1 and the remainder 500, giving 1970-01-01T00:00:01.500Z. gmtime_r fills
// the caller's buffer, so threads do not share one.
std::string isoTime(int64_t ms) {
  const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[40];
  const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
  std::snprintf(text + length, sizeof text - length, ".%03dZ", static_cast<int>(ms % 1000));
  return text;
}

// Text that came from a request or an answer may hold any bytes, so it passes through toValidUtf8;
// operation and answeredBy are written as they are.
void writeEntry(JsonWriter& out, const TrafficEntry& entry) {
  out.beginObject();
  out.key("id").integer(static_cast<int64_t>(entry.id));
  out.key("time").string(isoTime(entry.startedMs));
  out.key("durationUs").integer(entry.durationUs);
  out.key("method").string(toValidUtf8(entry.method));
  out.key("path").string(toValidUtf8(entry.path));
  out.key("operation").string(entry.operation);
  out.key("owner");
  if (entry.owner) {
    out.string(toValidUtf8(*entry.owner));
  } else {
    out.null();
  }
  out.key("request").string(toValidUtf8(entry.request));
  out.key("requestBytes").integer(static_cast<int64_t>(entry.requestBytes));
  out.key("answeredBy").string(entry.answeredBy);
  out.key("status");
  if (entry.status != 0) {
    out.integer(entry.status);
  } else {
    out.null();
  }
  out.key("code");
  if (entry.code) {
    out.integer(*entry.code);
  } else {
    out.null();
  }
  out.key("message").string(toValidUtf8(entry.message));
  out.key("answer").string(toValidUtf8(entry.answer));
  out.key("answerBytes").integer(static_cast<int64_t>(entry.answerBytes));
  out.key("fromExplorer").boolean(entry.fromExplorer);
  out.endObject();
}

}  // namespace

std::string cutAtCharacter(std::string_view text, std::size_t maxBytes) {
  if (text.size() <= maxBytes) return std::string(text);
  // With maxBytes 3, "abé" has 4 bytes and text[3] is a continuation byte, so end drops to 2, the
  // lead byte, leaving "ab".
  std::size_t end = maxBytes;
  // Back off continuation bytes (10xxxxxx) so the cut lands before a lead byte.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return std::string(text.substr(0, end));
}

void setAnswer(TrafficEntry& entry, unsigned status, std::string_view body) {
  entry.status = status;
  entry.answer = cutAtCharacter(body, TrafficLog::kBodyBytes);
  entry.answerBytes = body.size();
  const int code = envelopeCode(body);
  // 0 stands for a body without an envelope code; code and message stay unset.
  if (code == 0) return;
  entry.code = code;
  // Only a refusal, which is small, is parsed whole for its message, so a
  // large scan answer costs nothing.
  if (code == static_cast<int>(ResultCode::Ok) || body.size() > TrafficLog::kBodyBytes) return;
  rapidjson::Document parsed;
  parsed.Parse(body.data(), body.size());
  if (parsed.HasParseError() || !parsed.IsObject()) return;
  const auto message = parsed.FindMember("message");
  if (message != parsed.MemberEnd() && message->value.IsString()) {
    entry.message.assign(message->value.GetString(), message->value.GetStringLength());
  }
}

void TrafficLog::add(TrafficEntry entry) {
  auto kept = std::make_shared<TrafficEntry>(std::move(entry));
  std::shared_ptr<const TrafficEntry> dropped;  // freed after the lock
  const std::lock_guard<std::mutex> lock(mutex_);
  kept->id = ++lastId_;
  entries_.push_back(std::move(kept));
  if (entries_.size() > kCapacity) {
    droppedThrough_ = entries_.front()->id;
    dropped = std::move(entries_.front());
    entries_.pop_front();
  }
}

std::string TrafficLog::listJson(const TrafficView& view) const {
  std::vector<std::shared_ptr<const TrafficEntry>> listed;
  uint64_t last = 0;
  uint64_t dropped = 0;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    last = lastId_;
    // Pushed out ids run from the last clear up to droppedThrough_.
    const uint64_t from = std::max(view.after, clearedThrough_);
    if (droppedThrough_ > from) dropped = droppedThrough_ - from;
    for (const auto& entry : entries_) {
      if (entry->id > view.after) listed.push_back(entry);
    }
  }
  std::string entries = "[";
  uint64_t lastListed = view.after;
  bool more = false;
  for (const auto& entry : listed) {
    if (view.onlyOwner && entry->keyOwner != *view.onlyOwner) continue;
    JsonWriter one;
    writeEntry(one, *entry);
    const std::string text = one.take();
    if (entries.size() > 1 && entries.size() + text.size() + 2 > kPageBytes) {
      more = true;
      break;
    }
    if (entries.size() > 1) entries.push_back(',');
    entries += text;
    lastListed = entry->id;
  }
  entries.push_back(']');
  JsonWriter out;
  out.beginObject().key("last").integer(static_cast<int64_t>(more ? lastListed : last));
  out.key("more").boolean(more).key("dropped").integer(static_cast<int64_t>(dropped));
  out.key("entries").raw(entries);
  return out.endObject().take();
}

void TrafficLog::clear() {
  const std::lock_guard<std::mutex> lock(mutex_);
  entries_.clear();
  clearedThrough_ = lastId_;
}

}  // namespace server
}  // namespace vela
