// Sends one scan through the library, as a host application would, so that
// the browser test can compare the explorer's scan body with the library's.
//   library_scan URL OWNER NAMESPACE TABLE PARTITION FIELD MIN PAGE_SIZE
// The filter is FIELD >= MIN as a Long, page 0. Prints the rows read; exits
// 1 when the scan failed.
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>

#include "vela/Vela.h"
#include "vela/host/Application.h"
#include "vela/host/ConfigManager.h"

namespace {

// The library reads rows into the caller's class; this one keeps nothing.
class IgnoredRow : public vela::TableRow {
 public:
  void serialize(vela::ITableRowSerializeContext*) override {}
  void deserialize(vela::ITableRowSerializeContext*) override {}
};

std::u16string widened(const char* text) {
  std::u16string out;
  for (const char* c = text; *c; ++c) out.push_back(static_cast<unsigned char>(*c));  // ASCII only
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 9) {
    std::cerr << "usage: library_scan URL OWNER NAMESPACE TABLE PARTITION FIELD MIN PAGE_SIZE\n";
    return 2;
  }
  vela::VelaConfigManager::getInstance().setTablestoreURL(widened(argv[1]));
  vela::IApplication::Set(std::make_shared<vela::VelaApplication>(u"explorer-test", u"1.0", widened(argv[2])));

  const std::shared_ptr<vela::IRowScanFilter> filter = vela::IRowScanFilter::create();
  filter->setPartitionKey(widened(argv[5]));
  filter->setFilterCondition(vela::MustPassAll);
  filter->setPageNumber(0);
  filter->setPageSize(std::atoi(argv[8]));
  filter->ColumnFilters().push_back(vela::IColumnFilter::create(
      vela::ITableColumn::create(widened(argv[6]), vela::Long, widened(argv[7])), vela::GreaterOrEqual));
  const auto rows = vela::HttpClient::TableStore::scanRows(
      widened(argv[3]), widened(argv[4]), filter.get(), [] { return std::make_shared<IgnoredRow>(); });
  std::cout << rows.size() << " rows\n";
  return rows.empty() ? 1 : 0;
}
