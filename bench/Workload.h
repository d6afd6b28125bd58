// The names, sizes and answers that the library and the raw baselines share.
#pragma once

#include <memory>
#include <string>

#include "ScriptedService.h"
#include "vela/ScanFilter.h"

namespace vela {
namespace bench {

constexpr char16_t kNamespace[] = u"bench";
constexpr char16_t kTable[] = u"t1";
constexpr char16_t kOwner[] = u"owner1";
constexpr char16_t kPartition[] = u"p1";
constexpr char16_t kWantedRowKey[] = u"row000007";

// A scanned page comes from the table named after its size ("page1000").
std::u16string pageTable(int rows);

// {"code":10000,"data":{"rows":[…]}} with `rows` flat answer rows.
std::string pageAnswer(int rows);

// Every answer the scenarios B1 to B5 need, by path.
testing::PathAnswers cannedAnswers();

// The scans filter on age >= kMinimumAge in partition p1 and ask for page 1.
constexpr int kMinimumAge = 18;
constexpr int kScanPage = 1;

// That scan's filter, for pages of pageSize rows.
std::shared_ptr<IRowScanFilter> scanFilter(int pageSize);

}  // namespace bench
}  // namespace vela
