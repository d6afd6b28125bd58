// Request creation and the JSON descriptions of requests and responses that
// go into the log.
#pragma once

#include <cpprest/http_msg.h>
#include <cpprest/json.h>

#include <memory>
#include <string>

#include "vela/host/HostExport.h"

namespace vela {

class VELA_HOST_API VelaWebService {
 public:
  // A request for a client on the service's base address: the path (with its
  // query, already encoded) is sent as it stands, the body as JSON ("null"
  // when the body is the JSON null value), with "Authorization: Bearer ..."
  // when the configuration holds a credential.
  static std::shared_ptr<web::http::http_request> CreateRequest(web::http::method method,
                                                                const std::u16string& path,
                                                                const web::json::value& body);
};

class VELA_HOST_API VelaWebServiceUtils {
 public:
  // {"method":…,"url":…}
  static web::json::value GenericApiRequest(const web::http::method& method,
                                            const std::u16string& baseAddress,
                                            const std::u16string& path);
  // {"body":…,"code":…,"method":…,"status":…,"url":…}, "code" only for a
  // status-200 answer that carries the service's X-Vela-Result-Code header.
  // Reads only the status and headers of the response; its body stays unread.
  static web::json::value GenericApiResponse(const web::http::http_response& response,
                                             const web::http::method& method,
                                             const std::u16string& baseAddress,
                                             const std::u16string& path,
                                             const std::u16string& body);
};

}  // namespace vela
