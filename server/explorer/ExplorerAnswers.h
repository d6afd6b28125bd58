// The explorer's answers: envelopes, and its page's files, each with the
// headers that keep a browser from mixing them with another site's.
#pragma once

#include <string_view>

#include "http/HttpTypes.h"
#include "protocol/ResultCode.h"

namespace vela {
namespace server {

void secure(HttpResponse& response);
HttpResponse explorerRefusal(const HttpRequest& request, unsigned status, ResultCode code,
                             std::string_view message);
HttpResponse explorerSuccess(const HttpRequest& request, std::string_view dataJson);

}  // namespace server
}  // namespace vela
