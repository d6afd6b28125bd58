#include "storage/keys/KeyRecord.h"

#include <ctime>
#include <stdexcept>

#include "protocol/BodyJson.h"
#include "domain/JsonWriter.h"

namespace vela {
namespace server {
namespace auth {

std::string namespacesToJson(const std::vector<std::string>& namespaces) {
  JsonWriter writer;
  writer.beginArray();
  for (const std::string& name : namespaces) writer.string(name);
  writer.endArray();
  return writer.take();
}

std::vector<std::string> namespacesFromJson(std::string_view json) {
  rapidjson::Document document;
  // The size is passed because a string_view need not end in a null character.
  document.Parse(json.data(), json.size());
  // Must throw rather than return an empty list, which in a scope means every namespace of the
  // owner.
  if (document.HasParseError() || !document.IsArray())
    throw std::runtime_error("a key's namespaces are not a JSON array");
  std::vector<std::string> names;
  for (const auto& name : document.GetArray()) {
    if (!name.IsString()) throw std::runtime_error("a key's namespace is not a string");
    names.emplace_back(bodyjson::text(name));
  }
  return names;
}

std::string utcText(int64_t secondsSinceEpoch) {
  const std::time_t seconds = static_cast<std::time_t>(secondsSinceEpoch);
  std::tm parts{};
  // Fills the local parts, where gmtime would use storage shared between threads.
  gmtime_r(&seconds, &parts);
  char text[32];
  // A four-digit year makes 20 characters plus the terminator; 0 gives 1970-01-01T00:00:00Z.
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return text;
}

}  // namespace auth
}  // namespace server
}  // namespace vela
