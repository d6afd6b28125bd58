// Paging of a scan, shared by scanRows and the tools' whole-table scan:
// which rows make up a page, read under the owner checks, and the answer
// that carries them. No answer holds more than limits::kAnswerBytes of rows:
// the rows are measured as they are read, and the request is refused "too
// large" as soon as they would pass it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "domain/ScanFilter.h"
#include "service/PageCache.h"
#include "service/Router.h"
#include "storage/Storage.h"

namespace vela {
namespace server {

struct PagedScan {
  const std::string& owner;       // from the body
  const std::string* queryOwner;  // checked too when not null
  const std::string* partition;   // null: the whole table
  const ScanFilter& filter;
  int64_t page;
  int64_t pageSize;  // as sent; 0 asks for the default, above the maximum is cut to it
  // The tools' scan: the page starts strictly after this key when it is set
  // (page is then 0), and the answer names its last row's key as "next"
  // whenever more rows follow, so that a caller continues by key and never
  // by page number.
  const ScanStart::Position* after = nullptr;
  bool answersNext = false;
};

// The whole success envelope, {"code":10000,"data":<page>}, where the page is
// {"hasMore":…,"page":…,"pageSize":…,"rows":[…]}: page number page of the
// rows that pass the filter, in (partition, row key) order, or the page after
// a key (with "next":{"partition":…,"rowKey":…} when hasMore). Throws the
// refusals of the namespace, the owners and the table.
std::string answerScan(Storage& storage, PageCache& pages, const ServiceRequest& request,
                       const PagedScan& scan);

// Adds one more row's bytes to an answer's, refusing past the limit.
void countAnswerBytes(std::size_t& answerBytes, const RowRecord& row);
// The same for a row already written: rowBytes with its separating comma.
void countAnswerBytes(std::size_t& answerBytes, std::size_t rowBytes);

}  // namespace server
}  // namespace vela
