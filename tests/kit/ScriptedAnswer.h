// What the scripted test service does with one request: a proper answer, or
// one of a few kinds of misbehaviour on the wire. A small value type, so a
// test writes its script as a list of these.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace vela {
namespace testing {

struct ScriptedAnswer {
  enum class Kind {
    Respond,             // status line, headers, whole body; the connection stays open
    CloseWithoutAnswer,  // the request is read, then the connection is closed
    ResetAfterHeaders,   // the head is sent, then the connection is reset (RST)
    ShortBody,           // Content-Length claims more than is sent, then close
    TruncatedChunked,    // chunked body whose last chunk never comes, then close
    MalformedChunkSize,  // chunked body whose first size line is not hexadecimal
    Trickle,             // the whole answer, one byte per trickleDelay, then close
  };

  using Headers = std::vector<std::pair<std::string, std::string>>;

  Kind kind = Kind::Respond;
  int status = 200;
  std::string contentType = "application/json";  // no Content-Type header when empty
  std::string body;
  Headers headers;                   // sent after Content-Type, before the length
  std::size_t claimedLength = 0;     // ShortBody: the Content-Length announced
  std::chrono::milliseconds trickleDelay{0};

  // 200 application/json unless told otherwise.
  static ScriptedAnswer json(std::string body, int status = 200);
  static ScriptedAnswer withContentType(int status, std::string contentType, std::string body);
  static ScriptedAnswer closeWithoutAnswer();
  static ScriptedAnswer resetAfterHeaders(std::string body);
  static ScriptedAnswer shortBody(std::string body, std::size_t claimedLength);
  // Sends firstChunk as one chunk and closes without the terminating chunk.
  static ScriptedAnswer truncatedChunked(std::string firstChunk);
  static ScriptedAnswer malformedChunkSize(std::string body);
  static ScriptedAnswer redirect(int status, std::string location);
  static ScriptedAnswer trickle(std::string body, std::chrono::milliseconds perByte);

  // The bytes that go on the wire before any misbehaviour: the whole answer
  // for Respond and Trickle, the part that is sent for the faults, nothing for
  // CloseWithoutAnswer.
  std::string wireBytes() const;
  // Whether the connection may serve another request afterwards.
  bool keepsConnection() const { return kind == Kind::Respond; }
};

}  // namespace testing
}  // namespace vela
