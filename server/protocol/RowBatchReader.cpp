#include "protocol/RowBatchReader.h"

#include <simdjson.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "domain/JsonWriter.h"
#include "protocol/Limits.h"
#include "protocol/Text.h"

namespace vela {
namespace server {
namespace {

namespace dom = simdjson::dom;

// Bits of the members met in one object: a member twice, or an unknown
// one, sends the body to the thorough reader.
enum Member : unsigned {
  kOwner = 1u << 0,
  kRows = 1u << 1,
  kSchemaVersion = 1u << 2,
  kPartition = 1u << 3,
  kRowKey = 1u << 4,
  kEtag = 1u << 5,
  kForce = 1u << 6,
  kFields = 1u << 7,
  kName = 1u << 8,
  kType = 1u << 9,
  kValue = 1u << 10,
};

bool fitsName(std::string_view text, std::size_t maxBytes) {
  return !text.empty() && text.size() <= maxBytes && isValidUtf8(text);
}

bool isReserved(std::string_view name) {
  return name == "partition" || name == "rowKey" || name == "etag";
}

// The thorough reader refuses a raw control byte inside a string, which the
// quick one would take; the usual body has none at all (not even blanks
// other than spaces), so any such byte declines the body.
bool hasControlBytes(std::string_view body) {
  // Eight bytes at a time: a byte below 0x20 sets its high bit in
  // (x - 0x20…) & ~x.
  constexpr uint64_t kLow = 0x2020202020202020ull, kHigh = 0x8080808080808080ull;
  std::size_t i = 0;
  for (; i + 8 <= body.size(); i += 8) {
    uint64_t eight;
    std::memcpy(&eight, body.data() + i, sizeof eight);
    if ((eight - kLow) & ~eight & kHigh) return true;
  }
  for (; i < body.size(); ++i) {
    if (static_cast<unsigned char>(body[i]) < 0x20) return true;
  }
  return false;
}

// Marks member in seen; false when it was there already.
bool firstTime(unsigned& seen, unsigned member) {
  if (seen & member) return false;
  seen |= member;
  return true;
}

// take(key, value) for every member in order; false at the first it refuses.
template <typename Take>
bool eachMember(dom::object object, Take take) {
  for (const dom::key_value_pair member : object) {
    if (!take(member.key, member.value)) return false;
  }
  return true;
}

bool readString(dom::element value, std::string& into) {
  std::string_view text;
  if (value.get_string().get(text)) return false;
  into.assign(text.data(), text.size());
  return true;
}

bool readField(dom::object object, std::vector<Field>& fields) {
  unsigned seen = 0;
  std::string name, text;
  int64_t type = -1;
  const bool read = eachMember(object, [&](std::string_view key, dom::element value) {
    if (key == "name") return firstTime(seen, kName) && readString(value, name);
    if (key == "type") return firstTime(seen, kType) && !value.get_int64().get(type);
    if (key == "value") return firstTime(seen, kValue) && readString(value, text);
    return false;
  });
  if (!read || seen != (kName | kType | kValue)) return false;
  if (!fitsName(name, limits::kNameBytes) || isReserved(name) || !isValidUtf8(text)) return false;
  Value typed;
  if (type == static_cast<int64_t>(ValueType::String)) {
    typed = std::move(text);
  } else if (std::optional<Value> parsed = parseValue(type, text)) {
    typed = std::move(*parsed);
  } else {
    return false;
  }
  // A later field of a name replaces an earlier one in place.
  const auto same =
      std::find_if(fields.begin(), fields.end(), [&](const Field& f) { return f.name == name; });
  if (same != fields.end()) {
    same->value = std::move(typed);
  } else {
    fields.push_back(Field{std::move(name), std::move(typed)});
  }
  return true;
}

// A field written straight into a row's stored text (out holds "{" and the
// fields before it), as encodeStoredFields writes it: no typed value made.
// A name met before in the row declines (the thorough reader replaces the
// earlier field); names holds the row's names so far, views into the parser.
bool writeStoredField(dom::object object, std::string& out, std::vector<std::string_view>& names) {
  unsigned seen = 0;
  std::string_view name, text;
  int64_t type = -1;
  const bool read = eachMember(object, [&](std::string_view key, dom::element value) {
    if (key == "name") return firstTime(seen, kName) && !value.get_string().get(name);
    if (key == "type") return firstTime(seen, kType) && !value.get_int64().get(type);
    if (key == "value") return firstTime(seen, kValue) && !value.get_string().get(text);
    return false;
  });
  if (!read || seen != (kName | kType | kValue)) return false;
  if (!fitsName(name, limits::kNameBytes) || isReserved(name) || !isValidUtf8(text)) return false;
  if (std::find(names.begin(), names.end(), name) != names.end()) return false;
  names.push_back(name);
  if (out.size() > 1) out.push_back(',');
  appendJsonString(out, name);
  out.push_back(':');
  switch (type) {
    case static_cast<int64_t>(ValueType::String):
      appendJsonString(out, text);
      return true;
    case static_cast<int64_t>(ValueType::Long): {
      const std::optional<int64_t> number = parseLongText(text);
      if (!number) return false;
      char digits[24];
      out.append(digits, std::to_chars(digits, digits + sizeof digits, *number).ptr);
      return true;
    }
    case static_cast<int64_t>(ValueType::Double): {
      const std::optional<double> number = parseDoubleText(text);
      if (!number) return false;
      out += formatDouble(*number);
      return true;
    }
    case static_cast<int64_t>(ValueType::Bool):
      if (text != "true" && text != "false") return false;
      out += text;
      return true;
  }
  return false;
}

// The keys of a row; its fields are read by readFields.
template <typename ReadFields>
bool readRowWith(dom::object object, RowWrite& row, ReadFields readFields) {
  unsigned seen = 0;
  int64_t force = 0;
  const bool read = eachMember(object, [&](std::string_view key, dom::element value) {
    if (key == "partition") return firstTime(seen, kPartition) && readString(value, row.partition);
    if (key == "rowKey") return firstTime(seen, kRowKey) && readString(value, row.rowKey);
    if (key == "etag") return firstTime(seen, kEtag) && readString(value, row.etag);
    if (key == "force") return firstTime(seen, kForce) && !value.get_int64().get(force);
    dom::array fields;
    if (key != "fields" || !firstTime(seen, kFields) || value.get_array().get(fields)) return false;
    return readFields(fields);
  });
  constexpr unsigned kRequired = kPartition | kRowKey | kEtag | kFields;
  if (!read || (seen & kRequired) != kRequired) return false;
  if (!fitsName(row.partition, limits::kKeyBytes) || !fitsName(row.rowKey, limits::kKeyBytes) ||
      row.etag.size() > limits::kKeyBytes || (force != 0 && force != 1)) {
    return false;
  }
  row.force = force == 1;
  return true;
}

bool readRow(dom::object object, RowWrite& row) {
  return readRowWith(object, row, [&](dom::array fields) {
    row.fields.reserve(fields.size());
    for (const dom::element element : fields) {
      dom::object field;
      if (element.get_object().get(field) || !readField(field, row.fields)) return false;
    }
    return true;
  });
}

// The top level: the owner, the rows' array and the schema version, each at
// most once and nothing else. The rows themselves are read one by one after.
bool readTop(dom::element document, std::string_view rowsMember, bool allowSchemaVersion,
             BatchTop& top, dom::array& rows) {
  dom::object body;
  if (document.get_object().get(body)) return false;
  unsigned seen = 0;
  const bool read = eachMember(body, [&](std::string_view key, dom::element value) {
    if (key == "owner") return firstTime(seen, kOwner) && readString(value, top.owner);
    if (key == rowsMember) {
      if (!firstTime(seen, kRows) || value.get_array().get(rows)) return false;
      return rows.size() <= limits::kRowsPerBatch;
    }
    int64_t version = 0;
    if (!allowSchemaVersion || key != "schemaVersion" || !firstTime(seen, kSchemaVersion) ||
        value.get_int64().get(version) || version < INT32_MIN || version > INT32_MAX) {
      return false;
    }
    top.schemaVersion = version;
    return true;
  });
  if (!read || (seen & (kOwner | kRows)) != (kOwner | kRows)) return false;
  top.rowCount = rows.size();
  return fitsName(top.owner, limits::kNameBytes);
}

// A parser and its padded copy of the body. A parser holds about 13 bytes
// per byte of the largest body it read, and freed memory stays with the
// thread's heap, so there are only a few, made on first use and shared: a
// body that finds all of them busy, or one larger than kKeptCapacity, is
// read the thorough way (as fast in throughput when many arrive at once,
// on I/O threads of their own).
struct Reader {
  dom::parser parser;
  std::string padded;
};

constexpr std::size_t kKeptCapacity = 256 * 1024;
constexpr std::size_t kReaders = 4;

class KeptReaders {
 public:
  // null: every reader is busy.
  std::unique_ptr<Reader> take() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!kept_.empty()) {
      std::unique_ptr<Reader> reader = std::move(kept_.back());
      kept_.pop_back();
      return reader;
    }
    if (made_ == kReaders) return nullptr;
    ++made_;
    return std::make_unique<Reader>();
  }
  void giveBack(std::unique_ptr<Reader> reader) {
    std::lock_guard<std::mutex> lock(mutex_);
    kept_.push_back(std::move(reader));
  }

 private:
  std::mutex mutex_;
  std::vector<std::unique_ptr<Reader>> kept_;
  std::size_t made_ = 0;
};

KeptReaders& keptReaders() {
  static KeptReaders readers;
  return readers;
}

}  // namespace

struct QuickRowReader::Parsed {
  std::unique_ptr<Reader> reader;
  dom::array rows;
  dom::array::iterator next;
  // The names of the row being read, and the size of the last stored text
  // (the next one is reserved about as large: one allocation a row).
  std::vector<std::string_view> names;
  std::size_t lastStoredBytes = 0;
};

QuickRowReader::QuickRowReader(std::string_view body, std::string_view rowsMember,
                               bool allowSchemaVersion) {
  if (body.size() > kKeptCapacity || hasControlBytes(body)) return;
  std::unique_ptr<Reader> reader = keptReaders().take();
  if (!reader) return;
  // The parser needs readable padding after the text.
  std::string& padded = reader->padded;
  padded.assign(body.data(), body.size());
  padded.append(simdjson::SIMDJSON_PADDING, ' ');
  parsed_ = std::make_unique<Parsed>();
  parsed_->reader = std::move(reader);
  // The whole text is checked here: JSON, UTF-8, nothing after the value.
  dom::element document;
  if (parsed_->reader->parser.parse(padded.data(), body.size(), false).get(document) ||
      !readTop(document, rowsMember, allowSchemaVersion, top_, parsed_->rows)) {
    release();
    return;
  }
  parsed_->next = parsed_->rows.begin();
}

QuickRowReader::~QuickRowReader() { release(); }

void QuickRowReader::release() {
  if (!parsed_) return;
  keptReaders().giveBack(std::move(parsed_->reader));
  parsed_.reset();
}

bool QuickRowReader::next(RowWrite& row) {
  if (!parsed_ || parsed_->next == parsed_->rows.end()) return false;
  dom::object object;
  const bool read = !(*parsed_->next).get_object().get(object) && readRow(object, row);
  ++parsed_->next;
  if (!read) release();
  return read;
}

bool QuickRowReader::next(RowWrite& row, std::string& storedFields) {
  if (!parsed_ || parsed_->next == parsed_->rows.end()) return false;
  Parsed& parsed = *parsed_;
  storedFields.clear();
  storedFields.reserve(parsed.lastStoredBytes + 16);
  storedFields.push_back('{');
  dom::object object;
  const bool read =
      !(*parsed.next).get_object().get(object) &&
      readRowWith(object, row, [&](dom::array fields) {
        parsed.names.clear();
        for (const dom::element element : fields) {
          dom::object field;
          if (element.get_object().get(field) ||
              !writeStoredField(field, storedFields, parsed.names)) {
            return false;
          }
        }
        return true;
      });
  ++parsed.next;
  if (!read) {
    release();
    return false;
  }
  storedFields.push_back('}');
  parsed.lastStoredBytes = storedFields.size();
  return true;
}

std::optional<QuickBatch> readBatchQuickly(std::string_view body, std::string_view rowsMember,
                                           bool allowSchemaVersion) {
  QuickRowReader reader(body, rowsMember, allowSchemaVersion);
  if (!reader.opened()) return std::nullopt;
  QuickBatch batch;
  batch.owner = reader.top().owner;
  batch.schemaVersion = reader.top().schemaVersion;
  batch.rows.resize(reader.top().rowCount);
  for (RowWrite& row : batch.rows) {
    if (!reader.next(row)) return std::nullopt;
  }
  return batch;
}

}  // namespace server
}  // namespace vela
