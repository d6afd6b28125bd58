// Reading every page of a scan, for scan --all and export.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "vela/DynamicRow.h"

namespace velatable {

// One page of a scan as the service answered it.
struct RowPage {
  std::vector<vela::DynamicRow> rows;
  bool hasMore = false;
};

// Fetches one page; throws on a failure (an empty page is no failure).
using PageFetcher = std::function<RowPage(int32_t pageNumber, int32_t pageSize)>;
using RowSink = std::function<void(const vela::DynamicRow&)>;

// Fetches pages firstPage, firstPage + 1, ... and hands every row to the
// sink, until a page says it is the last. Returns the number of rows. Throws
// std::runtime_error if a page starts with the same row as the page before,
// since a service that ignores the page number would otherwise loop forever.
size_t readAllPages(int32_t firstPage, int32_t pageSize, const PageFetcher& fetch,
                    const RowSink& sink);

}  // namespace velatable
