#include "storage/rados/RadosUri.h"

#include <set>
#include <stdexcept>

namespace vela {
namespace server {
namespace rados {
namespace {

constexpr std::string_view kScheme = "rados://";

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// what: the part's name for the message, never its value.
std::string decoded(std::string_view text, const std::string& what) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    const int high = i + 2 < text.size() ? hexDigit(text[i + 1]) : -1;
    const int low = high >= 0 ? hexDigit(text[i + 2]) : -1;
    if (low < 0) throw std::invalid_argument("a rados:// location has a bad %-escape in its " + what);
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return out;
}

}  // namespace

bool isRadosUri(std::string_view text) { return text.substr(0, kScheme.size()) == kScheme; }

RadosLocation parseRadosUri(std::string_view uri) {
  if (!isRadosUri(uri)) throw std::invalid_argument("not a rados:// location");
  const std::string_view rest = uri.substr(kScheme.size());
  const std::size_t queryStart = std::min(rest.find('?'), rest.size());
  RadosLocation location;
  location.pool = decoded(rest.substr(0, queryStart), "pool");
  if (location.pool.empty()) {
    throw std::invalid_argument("a rados:// location names its pool: rados://POOL?conf=PATH&id=NAME");
  }
  if (location.pool.find('/') != std::string::npos || location.pool.find('\0') != std::string::npos) {
    throw std::invalid_argument("a rados:// pool name holds no '/' and no NUL byte");
  }
  std::set<std::string> seen;
  std::string_view query = queryStart < rest.size() ? rest.substr(queryStart + 1) : std::string_view();
  while (!query.empty()) {
    const std::size_t end = std::min(query.find('&'), query.size());
    const std::string_view item = query.substr(0, end);
    query = end < query.size() ? query.substr(end + 1) : std::string_view();
    if (item.empty()) continue;
    const std::size_t equals = std::min(item.find('='), item.size());
    const std::string name = decoded(item.substr(0, equals), "parameter names");
    const std::string value =
        equals < item.size() ? decoded(item.substr(equals + 1), "parameter " + name) : "";
    std::string* into = nullptr;
    if (name == "conf") into = &location.conf;
    if (name == "id") into = &location.id;
    if (name == "keyring") into = &location.keyring;
    if (name == "namespace") into = &location.radosNamespace;
    if (name == "key" || name == "secret" || name == "password") {
      throw std::invalid_argument("a rados:// location takes no " + name +
                                  ": put the key in a keyring file and name it with keyring=PATH");
    }
    if (!into) {
      // Not the name either: a key pasted without "key=" would be one.
      throw std::invalid_argument("a rados:// location takes the parameters conf, id, keyring and namespace only");
    }
    if (!seen.insert(name).second) {
      throw std::invalid_argument("a rados:// location names " + name + " once");
    }
    if (value.empty()) throw std::invalid_argument("a rados:// location's " + name + " is empty");
    *into = value;
  }
  return location;
}

}  // namespace rados
}  // namespace server
}  // namespace vela
