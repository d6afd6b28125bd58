#include "protocol/Envelope.h"

#include "protocol/JsonWriter.h"

namespace vela {
namespace server {

std::string successEnvelope(std::string_view dataJson) {
  JsonWriter writer;
  writer.beginObject()
      .key("code")
      .integer(static_cast<int>(ResultCode::Ok))
      .key("data")
      .raw(dataJson);
  return writer.endObject().take();
}

std::string refusalEnvelope(ResultCode code, std::string_view message) {
  JsonWriter writer;
  writer.beginObject().key("code").integer(static_cast<int>(code)).key("data").null();
  writer.key("message").string(message);
  return writer.endObject().take();
}

}  // namespace server
}  // namespace vela
