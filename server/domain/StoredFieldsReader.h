// Reads the stored fields text (see StoredFields.h) straight from the bytes
// that SQLite or PostgreSQL hand over: one pass, no document tree, no copy of
// the text. Numbers are read from their own digits (exact, as written by
// formatDouble and JsonWriter::integer): a number with a fraction or an
// exponent is a Double, any other a Long.
#pragma once

#include <rapidjson/fwd.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/ScanFilter.h"
#include "domain/Value.h"

namespace vela {
namespace server {

// Every field in stored order; throws std::runtime_error for a text that is
// not what encodeStoredFields makes (a damaged database).
std::vector<Field> readStoredFields(std::string_view fieldsJson);

// passes(filter, readStoredFields(fieldsJson)), reading only the fields the
// filter names.
bool passesStored(const ScanFilter& filter, std::string_view fieldsJson);

// The same for many rows. A row in the form encodeStoredFields writes is
// read by a scan of its own that compares each key's bytes with the named
// fields' keys, makes a value only for those, skips the rest and stops as
// soon as the verdict is known; any other text (a blank, an escape inside a
// named string) goes to the RapidJSON reader, one reader (and its buffer)
// for all rows. The filter must outlive it; one thread at a time.
class StoredFieldsFilter {
 public:
  explicit StoredFieldsFilter(const ScanFilter& filter);
  ~StoredFieldsFilter();
  bool passes(std::string_view fieldsJson);

 private:
  std::optional<bool> quickly(std::string_view fieldsJson) const;
  bool thoroughly(std::string_view fieldsJson);

  const ScanFilter& filter_;
  std::vector<std::string> keys_;  // each filter's field name as a stored key, quotes included
  std::unique_ptr<rapidjson::Reader> reader_;
};

}  // namespace server
}  // namespace vela
