/*
 * Recognizes PostgreSQL URIs by their scheme and rewrites them for display. maskedUri splits the
 * text into scheme, authority and query, masks the password in the userinfo, and passes the query
 * to maskQuery.
 */
#include "storage/postgres/ConnectionUri.h"

#include <algorithm>

namespace vela {
namespace server {
namespace pg {
namespace {

constexpr std::string_view kSchemes[] = {"postgresql://", "postgres://"};

bool startsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// Masks the value of every "password=" parameter of the query part.
std::string maskQuery(std::string_view query) {
  std::string out;
  std::size_t at = 0;
  // The <= lets an empty last item through, so a trailing '&' is kept. "a=1&password=x" becomes
  // "a=1&password=***".
  while (at <= query.size()) {
    std::size_t end = query.find('&', at);
    if (end == std::string_view::npos) end = query.size();
    const std::string_view item = query.substr(at, end - at);
    out += startsWith(item, "password=") ? std::string_view("password=***") : item;
    if (end < query.size()) out += '&';
    at = end + 1;
  }
  return out;
}

}  // namespace

bool isPostgresUri(std::string_view text) {
  for (std::string_view scheme : kSchemes) {
    if (startsWith(text, scheme)) return true;
  }
  return false;
}

std::string maskedUri(std::string_view uri) {
  std::size_t schemeEnd = 0;
  for (std::string_view scheme : kSchemes) {
    if (startsWith(uri, scheme)) schemeEnd = scheme.size();
  }
  // find returns npos when there is no '?', and min turns that into the end of the text.
  const std::size_t queryStart = std::min(uri.find('?', schemeEnd), uri.size());
  std::string_view authority = uri.substr(schemeEnd, queryStart - schemeEnd);
  authority = authority.substr(0, authority.find('/'));
  std::string out(uri.substr(0, schemeEnd));
  // userinfo ends at the last '@' of the authority; a password follows its first ':'.
  const std::size_t at = authority.rfind('@');
  if (at != std::string_view::npos) {
    const std::string_view userinfo = authority.substr(0, at);
    const std::size_t colon = userinfo.find(':');
    out += userinfo.substr(0, colon);
    if (colon != std::string_view::npos) out += ":***";
    out += uri.substr(schemeEnd + at, queryStart - schemeEnd - at);
  } else {
    out += uri.substr(schemeEnd, queryStart - schemeEnd);
  }
  if (queryStart < uri.size()) {
    out += '?';
    out += maskQuery(uri.substr(queryStart + 1));
  }
  return out;
}

}  // namespace pg
}  // namespace server
}  // namespace vela
