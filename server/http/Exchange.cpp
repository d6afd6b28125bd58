/*
 * Keeps a layer's own connection alive during an exchange by storing its pointer in the completion
 * callback.
 */
#include "http/Exchange.h"

namespace vela {
namespace server {

void serveThrough(Exchange& inner, std::shared_ptr<HttpConnection> through, const Route& route,
                  HttpRequest request, Done done) {
  // Taken first, because moving through into the callback empties it.
  HttpConnection& connection = *through;
  inner.serve(connection, route, std::move(request),
              [through = std::move(through), done = std::move(done)](const Outcome& outcome) {
                done(outcome);
              });
}

}  // namespace server
}  // namespace vela
