#include "protocol/BodyOwner.h"

#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

#include "protocol/OperationTable.h"

namespace vela {
namespace server {
namespace {

// Follows the depth of the events; the first value of a top-level owner
// member decides the owner (a string) or its absence (any other value).
class OwnerHandler : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, OwnerHandler> {
 public:
  explicit OwnerHandler(OwnerRead read) : read_(read) {}

  bool Default() { return value(std::nullopt); }
  bool String(const char* text, rapidjson::SizeType length, bool) {
    return value(std::string(text, length));
  }
  bool Key(const char* text, rapidjson::SizeType length, bool) {
    wanted_ = depth_ == 1 && !decided_ && std::string_view(text, length) == kOwnerParameter;
    return true;
  }
  bool StartObject() {
    if (depth_ == 0) topIsObject_ = true;
    return enter();
  }
  bool StartArray() { return enter(); }
  bool EndObject(rapidjson::SizeType) { return leave(); }
  bool EndArray(rapidjson::SizeType) { return leave(); }

  bool topIsObject() const { return topIsObject_; }
  const std::optional<std::string>& owner() const { return owner_; }

 private:
  // Whether to read on.
  bool value(std::optional<std::string> text) {
    if (!wanted_) return true;
    wanted_ = false;
    decided_ = true;
    owner_ = std::move(text);
    return read_ == OwnerRead::WholeBody;
  }
  bool enter() {
    if (wanted_ && !value(std::nullopt)) return false;
    ++depth_;
    return true;
  }
  bool leave() {
    --depth_;
    return true;
  }

  const OwnerRead read_;
  int depth_ = 0;
  bool wanted_ = false;
  bool decided_ = false;
  bool topIsObject_ = false;
  std::optional<std::string> owner_;
};

}  // namespace

std::optional<std::string> bodyOwner(std::string_view body, OwnerRead read) {
  OwnerHandler handler(read);
  rapidjson::Reader reader;
  rapidjson::MemoryStream stream(body.data(), body.size());
  const rapidjson::ParseResult result = reader.Parse(stream, handler);
  if (read == OwnerRead::WholeBody && (result.IsError() || !handler.topIsObject())) {
    return std::nullopt;
  }
  return handler.owner();
}

}  // namespace server
}  // namespace vela
