// The explorer's layer around every exchange but its own pages': records
// each in the traffic log when it is done, with who answered and what, and
// refuses what a page of another site sends through a browser (a page under
// a rebound name, or a write from another origin).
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
  std::optional<std::string> browserRefusal(const HttpRequest& request,
                                            std::string_view method) const;

  ExplorerState& state_;
};

}  // namespace server
}  // namespace vela
