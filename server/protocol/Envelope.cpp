#include "protocol/Envelope.h"

#include "domain/JsonWriter.h"
#include "protocol/Text.h"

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

std::string successEnvelopeIn(std::string&& dataJson) {
  if (dataJson.capacity() - dataJson.size() < kEnvelopeBytes) {
    return successEnvelope(std::string_view(dataJson));
  }
  static constexpr std::string_view kHead = R"({"code":10000,"data":)";
  static_assert(kHead.size() + 1 == kEnvelopeBytes);
  dataJson.insert(0, kHead);
  dataJson.push_back('}');
  return std::move(dataJson);
}

std::string refusalEnvelope(ResultCode code, std::string_view message) {
  JsonWriter writer;
  writer.beginObject().key("code").integer(static_cast<int>(code)).key("data").null();
  // Messages quote what the client sent, which need not be UTF-8.
  writer.key("message").string(toValidUtf8(message));
  return writer.endObject().take();
}

}  // namespace server
}  // namespace vela
