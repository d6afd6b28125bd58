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
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "http/HttpConnection.h"
#include "http/HttpTypes.h"
#include "protocol/OperationTable.h"
#include "protocol/RouteTable.h"
#include "service/Router.h"
#include "storage/keys/KeyRecord.h"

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
  using Answer = std::function<HttpResponse(const Route& route, const HttpRequest& request)>;

  AnsweringEndpoint(std::string_view by, Answer answer) : by_(by), answer_(std::move(answer)) {}

  void serve(HttpConnection& connection, const Route& route, HttpRequest request,
             Done done) override {
    connection.send(answer_(route, request), by_, std::move(done));
  }

 private:
  std::string_view by_;
  Answer answer_;
};

// For a layer that hands inner a connection of its own making: serves the
// request through it and keeps it alive until the exchange is done.
void serveThrough(Exchange& inner, std::shared_ptr<HttpConnection> through, const Route& route,
                  HttpRequest request, Done done);

// A request as the chain routed it, once, at its headers (RequestChain):
// the row of the one operation table it matched, its names, and for a
// service operation its decoded names and owners. Every layer and endpoint
// reads this instead of matching the path again. It lives until the
// exchange is done.
struct Route {
  using Outcome = RouteResult::Outcome;

  Scope scope = Scope::Service;
  Exchange* endpoint = nullptr;
  Part part = Part::Service;  // of the row, or of the path when no row takes it
  Outcome outcome = Outcome::UnknownPath;
  // For Matched, the row; for MethodNotAllowed, the first row of the path.
  const OperationEntry* row = nullptr;
  Captures names;        // the pattern's placeholders, as sent
  std::string allowed;   // for MethodNotAllowed: "GET, POST"
  // For a request of the service's part: what the service's router made of
  // it (names and owner decoded), or, when a name or the owner is not well
  // encoded, empty and refused holding why.
  std::optional<RouteResult> service;
  std::exception_ptr refused;
  // With keys on: the key let through at the headers (RequestChain::admit).
  std::optional<auth::KeyRecord> key;

  bool matched() const { return outcome == Outcome::Matched; }
  bool is(Operation operation) const { return matched() && row->operation == operation; }
  // The access the request needs: its row's, or for a path or method no
  // row takes, what its part asks of such a request.
  Access access() const;
};

// The request's route, matched against the server's table; no endpoint yet
// (RequestChain gives it one). target: as sent, with its query.
Route routeOf(std::string_view method, std::string_view target);

}  // namespace server
}  // namespace vela
