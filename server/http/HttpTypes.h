// The HTTP messages of the service, as Boost.Beast holds them.
#pragma once

#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <string_view>

#include "http/ServiceStream.h"

namespace vela {
namespace server {

using HttpRequest = boost::beast::http::request<boost::beast::http::string_body>;
using HttpResponse = boost::beast::http::response<boost::beast::http::string_body>;
using HttpStream = ServiceStream;

inline std::string_view toStd(boost::beast::string_view text) { return {text.data(), text.size()}; }

}  // namespace server
}  // namespace vela
