// The explorer's layer around every exchange but its own pages': records
// each in the traffic log when it is done, with who answered and what.
#pragma once

#include <optional>
#include <string>

#include "explorer/ExplorerState.h"
#include "http/Exchange.h"

namespace vela {
namespace server {

class TrafficCapture : public Layer {
 public:
  TrafficCapture(Exchange& inner, ExplorerState& state) : Layer(inner), state_(state) {}

  void serve(HttpConnection& connection, const Route& route, HttpRequest request,
             Done done) override;

 private:
  ExplorerState& state_;
};

}  // namespace server
}  // namespace vela
