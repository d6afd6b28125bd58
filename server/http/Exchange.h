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

#include "http/HttpConnection.h"
#include "http/HttpTypes.h"

namespace vela {
namespace server {

// Which part of the server a route belongs to: a layer acts on the scopes it
// is about (fault injection on the service only, say).
enum class Scope { Service, Admin, Explorer };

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
