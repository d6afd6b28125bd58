#include "protocol/BodyJson.h"

#include <rapidjson/error/error.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

#include <algorithm>
#include <vector>

#include "protocol/ServiceError.h"

namespace vela {
namespace server {
namespace bodyjson {
namespace {

// The outermost object counts as level 1, so 128 open containers pass and the 129th stops the
// parse.
constexpr int kMaxDepth = 128;

// Hands every event on to the document, counting the depth.
class DepthBound {
 public:
  // Keeps a reference only; the document must outlive the handler.
  explicit DepthBound(rapidjson::Document& document) : document_(document) {}

  bool Null() { return document_.Null(); }
  bool Bool(bool b) { return document_.Bool(b); }
  bool Int(int i) { return document_.Int(i); }
  bool Uint(unsigned u) { return document_.Uint(u); }
  bool Int64(int64_t i) { return document_.Int64(i); }
  bool Uint64(uint64_t u) { return document_.Uint64(u); }
  bool Double(double d) { return document_.Double(d); }
  bool RawNumber(const char* s, rapidjson::SizeType n, bool copy) {
    return document_.RawNumber(s, n, copy);
  }
  bool String(const char* s, rapidjson::SizeType n, bool copy) {
    return document_.String(s, n, copy);
  }
  // The depth is tested before the document sees the event. Returning false makes the reader stop
  // with a termination error, so nothing after the container that is too deep is read.
  bool StartObject() { return deeper() && document_.StartObject(); }
  bool Key(const char* s, rapidjson::SizeType n, bool copy) { return document_.Key(s, n, copy); }
  bool EndObject(rapidjson::SizeType n) {
    --depth_;
    return document_.EndObject(n);
  }
  bool StartArray() { return deeper() && document_.StartArray(); }
  bool EndArray(rapidjson::SizeType n) {
    --depth_;
    return document_.EndArray(n);
  }

  bool tooDeep() const { return tooDeep_; }

 private:
  // The flag tells this stop apart from a syntax error, since the reader's own result only says
  // that the handler ended the parse.
  bool deeper() {
    if (++depth_ > kMaxDepth) tooDeep_ = true;
    return !tooDeep_;
  }

  rapidjson::Document& document_;
  int depth_ = 0;
  bool tooDeep_ = false;
};

// The messages of the parser used before, kept for the same faults.
const char* messageOf(rapidjson::ParseErrorCode code) {
  // Codes without a case fall to the last message, an empty body among them. As an example of a
  // grouped code, {"a" 1} lacks its colon and gives "Malformed object literal".
  switch (code) {
    case rapidjson::kParseErrorObjectMissName:
    case rapidjson::kParseErrorObjectMissColon:
    case rapidjson::kParseErrorObjectMissCommaOrCurlyBracket:
      return "Malformed object literal";
    case rapidjson::kParseErrorArrayMissCommaOrSquareBracket:
      return "Malformed array literal";
    case rapidjson::kParseErrorStringUnicodeSurrogateInvalid:
      return "UTF-16 string has invalid low surrogate";
    case rapidjson::kParseErrorStringUnicodeEscapeInvalidHex:
    case rapidjson::kParseErrorStringEscapeInvalid:
    case rapidjson::kParseErrorStringMissQuotationMark:
    case rapidjson::kParseErrorStringInvalidEncoding:
      return "Malformed string literal";
    case rapidjson::kParseErrorNumberTooBig:
    case rapidjson::kParseErrorNumberMissFraction:
    case rapidjson::kParseErrorNumberMissExponent:
      return "Malformed numeric literal";
    case rapidjson::kParseErrorDocumentRootNotSingular:
      return "Left-over characters in stream after parsing a JSON value";
    default:
      return "Malformed token";
  }
}

const Value& member(const Value& object, const Path& path, const char* name) {
  if (!object.IsObject()) {
    const std::string written = path.text();
    throw badRequest((written.empty() ? "the body" : written) + " is not an object");
  }
  const auto found = object.FindMember(name);
  if (found == object.MemberEnd()) throw badRequest("missing member " + memberPath(path, name));
  return found->value;
}

ServiceError wrongType(const Path& path, const char* name, const char* expected) {
  return badRequest(memberPath(path, name) + " is not " + expected);
}

// Where a value sits in the body, written out only for a message.
struct Place {
  // Points into the caller's stack frame, null at the top of the body. A Place is therefore usable
  // only while the walk that made it is still running.
  const Place* parent;
  const Value* member;  // the member's name; null for an element of an array
  std::size_t index;

  // Recurses to the top and appends on the way back: member rows, element 2, member fields become
  // "rows", then "rows[2]", then "rows[2].fields".
  std::string path() const {
    const std::string above = parent ? parent->path() : std::string();
    if (member) return memberPath(above, std::string(text(*member)).c_str());
    return above + "[" + std::to_string(index) + "]";
  }
};

bool nameLess(const Value* a, const Value* b) {
  return std::string_view(a->GetString(), a->GetStringLength()) <
         std::string_view(b->GetString(), b->GetStringLength());
}

// Derived from nameLess so that equality agrees with the sort order, which adjacent_find relies on
// below.
bool nameEqual(const Value* a, const Value* b) {
  return !nameLess(a, b) && !nameLess(b, a);
}

// A name that the object holds twice, or null. Small objects (every object
// of the protocol) are compared pair by pair, without allocating.
const Value* nameTwice(const Value& object) {
  // At 16 members the pairwise way costs at most 16 * 15 / 2 = 120 pairs. Beyond that the names
  // are sorted, so that an object with very many members does not cost the square of their number.
  constexpr rapidjson::SizeType kSmall = 16;
  if (object.MemberCount() <= kSmall) {
    for (auto a = object.MemberBegin(); a != object.MemberEnd(); ++a) {
      for (auto b = a + 1; b != object.MemberEnd(); ++b) {
        if (nameEqual(&a->name, &b->name)) return &a->name;
      }
    }
    return nullptr;
  }
  std::vector<const Value*> names;
  names.reserve(object.MemberCount());
  for (const auto& m : object.GetObject()) names.push_back(&m.name);
  // Sorting pointers brings equal names side by side and leaves the object untouched. With several
  // repeated names, the one reported here is the first in byte order, whereas the pairwise way
  // reports the first in body order.
  std::sort(names.begin(), names.end(), nameLess);
  const auto twice = std::adjacent_find(names.begin(), names.end(), nameEqual);
  return twice == names.end() ? nullptr : *twice;
}

// A member twice in one object: a lookup finds one of them, so two readers of
// the same body could see different owners.
void refuseDuplicateMembers(const Value& value, const Place* place) {
  if (value.IsArray()) {
    std::size_t i = 0;
    for (const Value& element : value.GetArray()) {
      const Place inner{place, nullptr, i++};
      refuseDuplicateMembers(element, &inner);
    }
  } else if (value.IsObject()) {
    if (const Value* twice = nameTwice(value)) {
      const Place inner{place, twice, 0};
      throw badRequest("the member " + inner.path() + " appears twice");
    }
    for (const auto& m : value.GetObject()) {
      const Place inner{place, &m.name, 0};
      refuseDuplicateMembers(m.value, &inner);
    }
  }
}

}  // namespace

std::string Path::text() const {
  if (written_) return *written_;
  if (literal_) return literal_;
  if (!parent_) return std::string();
  std::string path = parent_->text();
  path = path.empty() ? std::string(name_) : path + "." + name_;
  if (element_) path += "[" + std::to_string(index_) + "]";
  return path;
}

std::string memberPath(const Path& path, const char* name) { return path.member(name).text(); }

std::string elementPath(const Path& path, const char* arrayName, std::size_t index) {
  return path.element(arrayName, index).text();
}

// The order of the checks matters: depth, syntax, top-level type, then repeated names, each
// relying on the ones before it.
void parseObject(std::string_view text, Document& into) {
  rapidjson::Document& document = into.document();
  bool tooDeep = false;
  rapidjson::ParseResult result;
  // The document takes the events and keeps the one value they make.
  auto parse = [&](rapidjson::Document& target) {
    // The stream is given the length, so text need not end in a null byte.
    DepthBound handler(target);
    rapidjson::MemoryStream stream(text.data(), text.size());
    rapidjson::Reader reader;
    // Iterative: deep nesting costs no stack before the bound stops it.
    result = reader.Parse<rapidjson::kParseIterativeFlag>(stream, handler);
    tooDeep = handler.tooDeep();
    return !result.IsError();
  };
  // Populate takes the finished value off the document's stack only if parse returns true; after a
  // failure the root is not replaced. The outcome leaves the lambda through result and tooDeep.
  document.Populate(parse);
  // Must come before the general error test: the termination code would otherwise be reported as
  // "Malformed token".
  if (tooDeep) throw badRequest("the body is not JSON: Nesting too deep");
  if (result.IsError())
    throw badRequest(std::string("the body is not JSON: ") + messageOf(result.Code()));
  if (!document.IsObject()) throw badRequest("the body is not a JSON object");
  refuseDuplicateMembers(document, nullptr);
}

const Value& objectMember(const Value& object, const Path& path, const char* name) {
  const Value& value = member(object, path, name);
  if (!value.IsObject()) throw wrongType(path, name, "an object");
  return value;
}

Array arrayMember(const Value& object, const Path& path, const char* name) {
  const Value& value = member(object, path, name);
  if (!value.IsArray()) throw wrongType(path, name, "an array");
  return value.GetArray();
}

std::string_view stringMember(const Value& object, const Path& path, const char* name) {
  const Value& value = member(object, path, name);
  if (!value.IsString()) throw wrongType(path, name, "a string");
  return text(value);
}

int64_t integerMember(const Value& object, const Path& path, const char* name) {
  const Value& value = member(object, path, name);
  if (!value.IsInt64()) throw wrongType(path, name, "an integer");
  return value.GetInt64();
}

std::optional<int64_t> optionalIntegerMember(const Value& object, const Path& path,
                                             const char* name) {
  if (!object.IsObject() || !object.HasMember(name)) return std::nullopt;
  return integerMember(object, path, name);
}

}  // namespace bodyjson
}  // namespace server
}  // namespace vela
