// What the service makes of written rows, as docs/protocol.md defines it, so
// that a test can send rows with the library and read them back through the
// scripted service: a written row object (typed fields under "fields") becomes
// the flat answer row, each field a JSON value of its type, a Double written
// with a fraction or an exponent in the shortest text that reads back exactly.
#pragma once

#include <string>

namespace vela {
namespace testing {

// The getRow answer for the first row of an addRows or updateRows body, with
// the entity tag the service would have given it.
std::string getRowAnswerFor(const std::string& writeBody, const std::string& etag);

}  // namespace testing
}  // namespace vela
