/*
 * Hands the request to the handler, then writes the answer it gives to the stream in one
 * asynchronous operation and reports the end through done.
 */
#include "http/WholeAnswerExchange.h"

#include <boost/beast/http/write.hpp>
#include <memory>

#include "http/OnConnectionThread.h"

namespace vela {
namespace server {

// stream is captured by reference, so it must outlive both the handler's work and the write.
void WholeAnswerExchange::serve(HttpStream& stream, HttpRequest request, Done done) {
  handler_.handle(std::move(request),
                  onConnectionThread(stream, [&stream, done = std::move(done)](
                                                 HttpResponse answer) mutable {
                    // The response must outlive the asynchronous write.
                    auto response = std::make_shared<HttpResponse>(std::move(answer));
                    boost::beast::http::async_write(
                        stream, *response,
                        [response, done = std::move(done)](boost::beast::error_code error,
                                                           std::size_t) {
                          // true only if the write succeeded and the answer keeps the connection:
                          // one marked close gives false even when fully sent.
                          done(!error && response->keep_alive());
                        });
                  }));
}

}  // namespace server
}  // namespace vela
