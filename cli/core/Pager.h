// Reading every page of a scan, for scan --all and export.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "vela/DynamicRow.h"
#include "vela/Record.h"

namespace velatable {

// One page of a scan as the service answered it.
struct RowPage {
  std::vector<vela::DynamicRow> rows;
  bool hasMore = false;
  // With hasMore: the row the next page continues after (the last one's keys).
  std::optional<vela::RowPosition> next;
};

// Fetches the page after a row (none: the first page); throws on a failure
// (an empty page is no failure).
using PageFetcher =
    std::function<RowPage(const std::optional<vela::RowPosition>& after, int32_t pageSize)>;
using RowSink = std::function<void(const vela::DynamicRow&)>;

// Fetches the first page, then each page after the row the one before ended
// with, and hands every row to the sink, until a page says it is the last.
// Continuing after a row rather than by page number keeps a row that is
// there for the whole read from being skipped or repeated by writes
// meanwhile. Returns the number of rows. Throws std::runtime_error if a page
// does not move past the one before (a service that ignores the row to
// continue after would otherwise loop forever).
size_t readAllPages(int32_t pageSize, const PageFetcher& fetch, const RowSink& sink);

}  // namespace velatable
