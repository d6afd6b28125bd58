#include "ServiceTest.h"

#include "vela/TableStore.h"
#include "vela/host/ConfigManager.h"

namespace vela {
namespace testing {

std::unique_ptr<TemporaryDirectory> ServiceTest::directory_;
std::unique_ptr<ServerProcess> ServiceTest::server_;
std::shared_ptr<VelaApplication> ServiceTest::application_;

void ServiceTest::SetUpTestSuite() {
  directory_ = std::make_unique<TemporaryDirectory>();
  ServerProcess::Options options;
  options.database = directory_->file("service.db");
  server_ = std::make_unique<ServerProcess>(options);
  application_ = std::make_shared<VelaApplication>(u"e2e", u"1.0", u"owner-a");
  IApplication::Set(application_);
}

void ServiceTest::TearDownTestSuite() {
  // The pointer is null when the start failed, and a test may have stopped the server itself.
  if (server_ && server_->running()) {
    EXPECT_EQ(server_->stop(), 0) << "a clean stop exits with 0";
  }
  // The server goes before the directory, so its database is not deleted while it runs.
  server_.reset();
  directory_.reset();
}

void ServiceTest::SetUp() {
  ASSERT_TRUE(server_) << "the server did not start";
  useServer(*server_);
  setOwner(u"owner-a");
}

std::u16string ServiceTest::uniqueName(const std::u16string& prefix) {
  // A parameterized test's name includes "/" and its label, so each case gets its own name. Within
  // one test, the same prefix gives the same name again.
  const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
  return prefix + u"-" + std::u16string(test.begin(), test.end());
}

void ServiceTest::makeTable(const std::u16string& ns, const std::u16string& table) {
  // A failed ASSERT leaves only this helper; the calling test carries on.
  ASSERT_TRUE(store::createNamespace(ns));
  ASSERT_TRUE(store::createTable(ns, table));
}

std::u16string ServiceTest::storeRow(const std::u16string& ns, const std::u16string& table,
                                     Record& row) {
  if (!store::addRows(ns, table, {&row})) {
    ADD_FAILURE() << "addRows refused the row";
    return {};
  }
  const auto stored =
      store::getRow(ns, table, row.getPartitionKey(), row.getRowKey(), Record::factory());
  if (!stored) {
    ADD_FAILURE() << "the row just added is not there";
    return {};
  }
  return stored->getETag();
}

void ServiceTest::useServer(const ServerProcess& server) {
  VelaConfigManager::getInstance().setTablestoreURL(server.url16());
}

void ServiceTest::setOwner(const std::u16string& owner) { application_->setOwner(owner); }

std::vector<std::shared_ptr<ITableRow>> ServiceTest::scanAll(const std::u16string& ns,
                                                             const std::u16string& table,
                                                             const std::u16string& partition,
                                                             int32_t pageSize,
                                                             IRowScanFilter* filter) {
  // Keeps a filter created here alive for the whole loop. A caller's filter has its partition,
  // page size and page number overwritten.
  std::shared_ptr<IRowScanFilter> own;
  if (!filter) {
    own = IRowScanFilter::create();
    filter = own.get();
  }
  filter->setPartitionKey(partition);
  filter->setPageSize(pageSize);
  std::vector<std::shared_ptr<ITableRow>> all;
  // Bounded: a service that never ran out of rows would fail the test, not hang it.
  for (int32_t page = 0; page < 1000; ++page) {
    filter->setPageNumber(page);
    std::vector<std::shared_ptr<ITableRow>> rows =
        store::scanRows(ns, table, filter, Record::factory());
    all.insert(all.end(), rows.begin(), rows.end());
    // A short page is the last; with page size 0 (the default size) only an
    // empty one tells.
    if (rows.empty() || static_cast<int32_t>(rows.size()) < pageSize) break;
  }
  return all;
}

std::vector<std::u16string> ServiceTest::rowKeys(
    const std::vector<std::shared_ptr<ITableRow>>& rows) {
  std::vector<std::u16string> keys;
  for (const auto& row : rows) keys.push_back(row->getRowKey());
  return keys;
}

void OneRowTest::SetUp() {
  ServiceTest::SetUp();
  ns_ = uniqueName(u"ns");
  makeTable(ns_, u"t");
  Record row(u"p", rowKey_);
  row.with(u"v", Long, u"1");
  tag_ = storeRow(ns_, u"t", row);
  ASSERT_FALSE(tag_.empty());
}

void OneRowTest::expectTheRowAlone() {
  const auto rows = scanAll(ns_, u"t", u"p", 10);
  ASSERT_EQ(rowKeys(rows), Keys{rowKey_});
  EXPECT_EQ(rows[0]->getETag(), tag_);
  EXPECT_EQ(asRecord(rows[0]).received.at(u"v"), (Cell{Long, u"1"}));
}

}  // namespace testing
}  // namespace vela
