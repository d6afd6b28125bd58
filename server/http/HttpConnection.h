// The side of one open connection that an exchange answers on, and what the
// completion of an exchange knows of its answer. The session is the
// connection; a layer that shapes how answers go out wraps it. A stream of
// another kind (TLS) is another connection, not a change of the layers.
#pragma once

#include <functional>
#include <string_view>

#include "http/HttpLimits.h"
#include "http/HttpTypes.h"

namespace vela {
namespace server {

// Who made an answer, as the explorer's traffic view shows it.
namespace answeredBy {
// A refusal of the authentication, at the headers.
inline constexpr std::string_view kAuth = "auth";
inline constexpr std::string_view kService = "service";
inline constexpr std::string_view kAdmin = "admin";
inline constexpr std::string_view kFault = "fault";
inline constexpr std::string_view kExplorer = "explorer";
}  // namespace answeredBy

// What the completion of an exchange knows of its answer.
struct Outcome {
  bool keepConnection = false;   // false: the connection closes after the exchange
  std::string_view answeredBy;   // empty when no answer was made
  unsigned status = 0;           // 0 when no answer was made
  int resultCode = 0;            // the envelope's code; 0 for a body that is none
  std::size_t bodyBytes = 0;
  std::string_view body;         // the answer's body; valid during the completion only
};

using Done = std::function<void(const Outcome&)>;

// The connection an exchange answers on. Used on the connection's I/O thread
// only.
class HttpConnection {
 public:
  virtual ~HttpConnection() = default;

  virtual HttpStream& stream() = 0;
  virtual const HttpLimits& limits() const = 0;
  // False once the connection is to close after this exchange (the server
  // is stopping).
  virtual bool keepsOpen() const = 0;
  // Sends the answer whole and calls done with its facts once it is out (or
  // failed), on the connection's thread. by: who made it (answeredBy).
  virtual void send(HttpResponse response, std::string_view by, Done done) = 0;
};

// An HttpConnection that hands everything to another: the base of a layer that
// changes only how answers are sent (it overrides send).
class ForwardingConnection : public HttpConnection {
 public:
  explicit ForwardingConnection(HttpConnection& inner) : inner_(inner) {}

  HttpStream& stream() override { return inner_.stream(); }
  const HttpLimits& limits() const override { return inner_.limits(); }
  bool keepsOpen() const override { return inner_.keepsOpen(); }
  void send(HttpResponse response, std::string_view by, Done done) override {
    inner_.send(std::move(response), by, std::move(done));
  }

 protected:
  HttpConnection& inner() { return inner_; }

 private:
  HttpConnection& inner_;
};

// The facts of a response as made, for an HttpConnection's completion.
Outcome outcomeOf(const HttpResponse& response, std::string_view by, bool keepConnection);

}  // namespace server
}  // namespace vela
