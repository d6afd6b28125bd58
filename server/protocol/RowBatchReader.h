// The quick reading of an addRows or updateRows body: one pass over the
// parser's events straight into the rows, no document tree, no paths made.
// It takes only a body of the usual shape whose every value passes every
// check; for anything else (a fault, an unknown member, a member twice) it
// gives up and the caller reads the body the thorough way, which finds the
// same rows or says what is wrong, with the member's path.
#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "protocol/RequestBodies.h"

namespace vela {
namespace server {

// rowsMember names the array of rows ("rows" for addRows, "condition" for
// updateRows); schemaVersion is taken only where allowSchemaVersion is set.
struct QuickBatch {
  std::string owner;
  std::vector<RowWrite> rows;
  std::optional<int64_t> schemaVersion;
};
std::optional<QuickBatch> readBatchQuickly(std::string_view body, std::string_view rowsMember,
                                           bool allowSchemaVersion);

// The same body's top level.
struct BatchTop {
  std::string owner;
  std::optional<int64_t> schemaVersion;
  std::size_t rowCount = 0;
};

// The quick reading one row at a time, so that a caller can hand rows on
// while the later ones are still read. The whole text is parsed and the top
// level read on construction; opened() is false when the reader declines
// either. It holds one of the few kept parsers until it is destroyed,
// declines a row or release() is called.
class QuickRowReader {
 public:
  QuickRowReader(std::string_view body, std::string_view rowsMember, bool allowSchemaVersion);
  ~QuickRowReader();
  QuickRowReader(const QuickRowReader&) = delete;
  QuickRowReader& operator=(const QuickRowReader&) = delete;

  bool opened() const { return parsed_ != nullptr; }
  const BatchTop& top() const { return top_; }
  // Reads the next row into row (which starts empty); false past the last
  // row or when the reader declines this one (the caller then reads the
  // whole body the thorough way).
  bool next(RowWrite& row);
  // The same, the row's fields written straight into storedFields in the
  // form encodeStoredFields makes (row.fields stays empty). A name twice in
  // a row declines it.
  bool next(RowWrite& row, std::string& storedFields);
  void release();

 private:
  struct Parsed;
  BatchTop top_;
  std::unique_ptr<Parsed> parsed_;
};

}  // namespace server
}  // namespace vela
