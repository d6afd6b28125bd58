#include "Pipeline.h"

#include <cpprest/uri.h>
#include <pplx/threadpool.h>

#include <stdexcept>

#include "Text.h"
#include "vela/host/Utils.h"

namespace vela {
namespace text {

std::u16string toUtf16Lenient(const std::string& text) noexcept {
  try {
    return utility::conversions::utf8_to_utf16(text);
  } catch (...) {
  }
  try {
    std::u16string out;
    out.reserve(text.size());
    for (unsigned char c : text) out.push_back(c < 0x80 ? c : 0xFFFD);
    return out;
  } catch (...) {
    return std::u16string();
  }
}

}  // namespace text

namespace pipeline {
namespace {

constexpr char16_t kOwnerQuery[] = u"?owner=";

// RFC 3986: unreserved characters stand, every other byte of the UTF-8 form is
// written as %XX.
std::u16string percentEncode(const std::u16string& value) {
  return text::toUtf16(web::uri::encode_data_string(text::toUtf8(value)));
}

// The body as JSON with the content-type check on. Same check, same parser and
// same exception texts as extract_json(false).get(), without the deep copy of
// the whole document that a task's get() makes of its result.
web::json::value readJsonBody(web::http::http_response& response) {
  response.content_ready().wait();
  return response._get_impl()->_extract_json(false);
}

}  // namespace

std::u16string expandPath(const char16_t* pathTemplate, std::initializer_list<Segment> segments) {
  std::u16string path(pathTemplate);
  for (const Segment& segment : segments) {
    utils::strReplace(path, segment.placeholder, percentEncode(segment.value));
  }
  return path;
}

std::u16string ownerQuery(const std::u16string& owner) {
  return kOwnerQuery + percentEncode(owner);
}

void addOwner(Members& members) {
  members.emplace_back(U("owner"), web::json::value::string(text::toUtf8(host::owner())));
}

std::optional<web::json::value> exchange(const Operation& op,
                                         web::http::client::http_client& client,
                                         const std::u16string& path, const web::json::value& body) {
  std::shared_ptr<web::http::http_request> request = host::createRequest(op.method, path, body);
  const std::u16string base = text::toUtf16(client.base_uri().to_string());
  host::logRequest(op.method, base, path);

  web::http::http_response response =
      client.request(*request, pplx::cancellation_token::none()).get();

  if (response.status_code() == web::http::status_codes::OK) {
    host::logResponse(response, op.method, base, path, std::u16string());
    return readJsonBody(response);
  }

  host::logFailureStatus(op.failurePrefix, response.status_code());
  const std::u16string text = text::toUtf16Lenient(response.extract_string(true).get());
  host::logResponse(response, op.method, base, path, text);
  return std::nullopt;
}

void refuseOnClientThread() {
  if (crossplat::threadpool::shared_instance().service().get_executor().running_in_this_thread()) {
    throw std::logic_error(
        "a table store operation cannot run on a cpprestsdk thread: it would block the thread "
        "pool that completes it");
  }
}

void recordException(const Operation& op, const std::exception& error) noexcept {
  try {
    const std::u16string message = host::exceptionText(error.what());
    host::setExceptionError(message);
    host::logException(
        op.file, op.line, op.function,
        u"[END_API_IMPLEMENTATION][A generic exception caught] message[" + message + u"]");
  } catch (...) {
    // Out of memory while reporting: the failure value is all that is left.
  }
}

void recordUnknownException(const Operation& op) noexcept {
  try {
    host::logException(op.file, op.line, op.function,
                       u"[END_API_IMPLEMENTATION]unknown exception occurred");
  } catch (...) {
  }
}

}  // namespace pipeline
}  // namespace vela
