/*
 * Turns the log records of one operation into a sentence about its failure, in two steps.
 * readLogFindings sorts the records into JSON lines, failure-status lines and exceptions and folds
 * them into one LogFindings. explainFromLog then chooses among the findings, preferring a status
 * other than 200 to an exception. Text that does not parse as JSON or as a URL raises no error
 * here: the helpers return nothing or the text as it was.
 */
#include "LogFindings.h"

#include <cpprest/base_uri.h>
#include <cpprest/json.h>

#include "ResultCodes.h"

namespace velatable {
namespace {

constexpr char kTag[] = "[VELASDK]";
constexpr char kFailureStatus[] = " - code:";

std::optional<web::json::value> jsonAfterTag(const std::string& text) {
  if (text.rfind(kTag, 0) != 0) return std::nullopt;
  try {
    // sizeof counts the terminating NUL of kTag, so one less is the tag's nine characters.
    web::json::value value = web::json::value::parse(text.substr(sizeof kTag - 1));
    // JSON that is no object ends as nullopt just like a parse error, and the caller then judges
    // the record by its level.
    if (value.is_object()) return value;
  } catch (const std::exception&) {
  }
  return std::nullopt;
}

std::string stringMember(const web::json::value& object, const char* name) {
  return object.has_string_field(name) ? object.at(name).as_string() : std::string();
}

// "[VELASDK]<json>" minus the tag and the exception record's location.
std::string exceptionMessage(const std::string& text) {
  std::string message = text.rfind(kTag, 0) == 0 ? text.substr(sizeof kTag - 1) : text;
  const std::string prefix = "[END_API_IMPLEMENTATION][A generic exception caught] message[";
  if (message.rfind(prefix, 0) == 0) {
    message = message.substr(prefix.size());
    const size_t end = message.rfind("] (");
    // Searches from the end, so the same characters inside the message survive: "bad] (x)] (file"
    // becomes "bad] (x)".
    if (end != std::string::npos) message = message.substr(0, end);
  }
  return message;
}

// The service's envelope {"code":..,"message":..} when the body is one.
std::optional<std::string> describeEnvelope(const std::string& body) {
  try {
    const web::json::value value = web::json::value::parse(body);
    if (!value.is_object() || !value.has_integer_field("code")) return std::nullopt;
    const int code = value.at("code").as_integer();
    std::string text = describeResultCode(code);
    const std::string message = stringMember(value, "message");
    if (!message.empty() && message != text) text += ": " + message;
    return text;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// "http://host:port" of a request's URL.
std::string serviceAddress(const std::string& url) {
  try {
    std::string address = web::uri(url).authority().to_string();
    if (!address.empty() && address.back() == '/') address.pop_back();
    return address;
  } catch (const std::exception&) {
    return url;
  }
}

}  // namespace

LogFindings readLogFindings(const std::vector<LogRecord>& records) {
  LogFindings findings;
  for (const LogRecord& record : records) {
    if (const auto json = jsonAfterTag(record.text)) {
      // Each JSON line overwrites this, and one without a url empties it. explainFromLog uses it
      // only when no answer was logged.
      findings.url = stringMember(*json, "url");
      if (json->has_integer_field("status")) {
        findings.answered = true;
        const int status = json->at("status").as_integer();
        // A 200 is not stored, so it does not wipe out a failure status found earlier in the same
        // records.
        if (status != 200) {
          findings.status = status;
          findings.body = stringMember(*json, "body");
        }
      }
    } else if (record.level == LogRecord::Level::Error &&
               record.text.find(kFailureStatus) != std::string::npos) {
      // The response line that follows carries the same status and the body.
    } else if (record.level == LogRecord::Level::Error) {
      findings.exception = exceptionMessage(record.text);
    }
  }
  return findings;
}

std::optional<std::string> explainFromLog(const LogFindings& findings) {
  // A body that is no envelope is shown as it is: status 503 with the body "busy" gives "the
  // service answered HTTP 503: busy".
  if (findings.status) {
    if (const auto envelope = describeEnvelope(findings.body)) {
      return *envelope + " (HTTP " + std::to_string(*findings.status) + ")";
    }
    std::string text = "the service answered HTTP " + std::to_string(*findings.status);
    if (!findings.body.empty()) text += ": " + findings.body;
    return text;
  }
  if (findings.exception) {
    // An exception without any logged answer is reported as a failure to reach the service. Once
    // an answer was logged the service was reached, so the exception's message stands alone.
    if (!findings.answered && !findings.url.empty()) {
      return "cannot reach the service at " + serviceAddress(findings.url) + ": " + *findings.exception;
    }
    return *findings.exception;
  }
  return std::nullopt;
}

}  // namespace velatable
