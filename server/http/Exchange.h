// One request on an open connection, answered and delivered. Everything the
// server does with a request is an Exchange: the endpoints that answer a
// route (the service, the health check, the admin and explorer paths) and
// the optional layers that wrap them (the access log, fault injection, the
// explorer's traffic capture; later ones such as authentication or metrics
// the same way). A layer may look at the request first, answer in place of
// what it wraps, hand what it wraps another HttpConnection (to shape how the
// answer goes out), and see the answer's facts when it is done.
#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "http/HttpLimits.h"
#include "http/HttpTypes.h"

namespace vela {
namespace server {

// Which part of the server a route belongs to: a layer acts on the scopes it
// is about (fault injection on the service only, say).
enum class Scope { Service, Admin, Explorer };

// Who made an answer, as the explorer's traffic view shows it.
namespace answeredBy {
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

struct Route;

class Exchange {
 public:
  virtual ~Exchange() = default;

  // Called on the connection's I/O thread. done must be called exactly
  // once, on that thread (an HttpConnection's send does so; a handler's answer
  // from another thread is brought back by onConnectionThread). The stream
  // carries a write deadline already; an exchange that waits on purpose
  // sets its own.
  virtual void serve(HttpConnection& connection, const Route& route, HttpRequest request,
                     Done done) = 0;
};

// The base of an optional layer: an exchange around the one it wraps.
class Layer : public Exchange {
 public:
  explicit Layer(Exchange& inner) : inner_(inner) {}

 protected:
  // Hands the request on unchanged: for a route the layer is not about.
  void passOn(HttpConnection& connection, const Route& route, HttpRequest request, Done done) {
    inner_.serve(connection, route, std::move(request), std::move(done));
  }
  Exchange& inner() { return inner_; }

 private:
  Exchange& inner_;
};

// An endpoint that answers at once, on the connection's thread: the answer
// is a function of the request.
class AnsweringEndpoint : public Exchange {
 public:
  using Answer = std::function<HttpResponse(const HttpRequest& request)>;

  AnsweringEndpoint(std::string_view by, Answer answer) : by_(by), answer_(std::move(answer)) {}

  void serve(HttpConnection& connection, const Route&, HttpRequest request, Done done) override {
    connection.send(answer_(request), by_, std::move(done));
  }

 private:
  std::string_view by_;
  Answer answer_;
};

// For a layer that hands inner a connection of its own making: serves the
// request through it and keeps it alive until the exchange is done.
void serveThrough(Exchange& inner, std::shared_ptr<HttpConnection> through, const Route& route,
                  HttpRequest request, Done done);

// An entry of the server's one route table (RequestChain).
// The paths it takes are the pattern's (protocol/RouteTable.h), with any
// method: the endpoint tells methods apart.
struct Route {
  std::string_view pattern;
  Scope scope;
  Exchange* endpoint;
};

}  // namespace server
}  // namespace vela
