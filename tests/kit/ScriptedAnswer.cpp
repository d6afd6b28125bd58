#include "ScriptedAnswer.h"

#include <ostream>  // the status header below needs it and does not include it

#include <boost/beast/http/status.hpp>

namespace vela {
namespace testing {
namespace {

std::string statusLine(int status) {
  const auto reason =
      boost::beast::http::obsolete_reason(boost::beast::http::int_to_status(static_cast<unsigned>(status)));
  return "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason.data(), reason.size()) + "\r\n";
}

// A JSON answer that the server breaks or delays as `kind` says.
ScriptedAnswer jsonAnswer(ScriptedAnswer::Kind kind, std::string body) {
  ScriptedAnswer answer = ScriptedAnswer::json(std::move(body));
  answer.kind = kind;
  return answer;
}

std::string headerLines(const ScriptedAnswer& answer) {
  std::string lines;
  if (!answer.contentType.empty()) lines += "Content-Type: " + answer.contentType + "\r\n";
  for (const auto& header : answer.headers) lines += header.first + ": " + header.second + "\r\n";
  return lines;
}

std::string hex(std::size_t value) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  // Runs at least once, so 0 gives "0" and not an empty string. The lowest digit comes first and
  // later ones go in front: 26 gives "a", then "1a".
  do {
    out.insert(out.begin(), digits[value % 16]);
    value /= 16;
  } while (value != 0);
  return out;
}

}  // namespace

ScriptedAnswer ScriptedAnswer::json(std::string body, int status) {
  ScriptedAnswer answer;
  answer.status = status;
  answer.body = std::move(body);
  return answer;
}

ScriptedAnswer ScriptedAnswer::withContentType(int status, std::string contentType, std::string body) {
  ScriptedAnswer answer;
  answer.status = status;
  answer.contentType = std::move(contentType);
  answer.body = std::move(body);
  return answer;
}

ScriptedAnswer ScriptedAnswer::closeWithoutAnswer() {
  ScriptedAnswer answer;
  answer.kind = Kind::CloseWithoutAnswer;
  return answer;
}

ScriptedAnswer ScriptedAnswer::resetAfterHeaders(std::string body) {
  return jsonAnswer(Kind::ResetAfterHeaders, std::move(body));
}

ScriptedAnswer ScriptedAnswer::shortBody(std::string body, std::size_t claimedLength) {
  ScriptedAnswer answer = jsonAnswer(Kind::ShortBody, std::move(body));
  answer.claimedLength = claimedLength;
  return answer;
}

ScriptedAnswer ScriptedAnswer::truncatedChunked(std::string firstChunk) {
  return jsonAnswer(Kind::TruncatedChunked, std::move(firstChunk));
}

ScriptedAnswer ScriptedAnswer::malformedChunkSize(std::string body) {
  return jsonAnswer(Kind::MalformedChunkSize, std::move(body));
}

ScriptedAnswer ScriptedAnswer::redirect(int status, std::string location) {
  ScriptedAnswer answer;
  answer.status = status;
  // The default is application/json; clearing it drops the header.
  answer.contentType.clear();
  answer.headers.emplace_back("Location", std::move(location));
  return answer;
}

ScriptedAnswer ScriptedAnswer::trickle(std::string body, std::chrono::milliseconds perByte) {
  ScriptedAnswer answer = jsonAnswer(Kind::Trickle, std::move(body));
  answer.trickleDelay = perByte;
  return answer;
}

std::string ScriptedAnswer::wireBytes() const {
  const std::string head = statusLine(status) + headerLines(*this);
  switch (kind) {
    case Kind::Respond:
      return head + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    case Kind::Trickle:
      return head + "Content-Length: " + std::to_string(body.size()) +
             "\r\nConnection: close\r\n\r\n" + body;
    case Kind::CloseWithoutAnswer:
      return std::string();
    case Kind::ResetAfterHeaders:
      // The length counts the body although none of it is sent, so the client still expects it
      // when the reset comes.
      return head + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
    case Kind::ShortBody:
      // With a body of 4 bytes and a claimed length of 50, the client still waits for 46 bytes
      // when the connection closes.
      return head + "Content-Length: " + std::to_string(claimedLength) +
             "\r\nConnection: close\r\n\r\n" + body;
    case Kind::TruncatedChunked:
      return head + "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n" + hex(body.size()) +
             "\r\n" + body + "\r\n";
    // Only the size line "zz" is malformed; the line ends and the final zero chunk are in place.
    case Kind::MalformedChunkSize:
      return head + "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\nzz\r\n" + body +
             "\r\n0\r\n\r\n";
  }
  return std::string();
}

}  // namespace testing
}  // namespace vela
