#include "http/HeaderScreen.h"

#include <boost/beast/http/field.hpp>

#include "protocol/KeyText.h"

namespace vela {
namespace server {

std::optional<std::string> headerRefusal(const HttpRequest& header) {
  namespace http = boost::beast::http;
  for (const auto& [field, name] : {std::pair{http::field::origin, "Origin"},
                                    std::pair{http::field::authorization, "Authorization"}}) {
    if (header.count(field) > 1)
      return std::string("the request carries more than one ") + name + " header";
  }
  if (holdsKeyText(toStd(header.target()))) {
    return "the request's address holds a key: send it only as \"Authorization: Bearer <key>\"; "
           "revoke this key, as whatever logs addresses on its way may have kept it";
  }
  return std::nullopt;
}

}  // namespace server
}  // namespace vela
