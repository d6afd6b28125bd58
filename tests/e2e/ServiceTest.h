// The base of the end-to-end tests: one real velatable-server per test
// program, on a database in a temporary folder, and the library pointed at
// it with the owner "owner-a". Each test works in namespaces of its own.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Record.h"
#include "ServerProcess.h"
#include "TemporaryDirectory.h"
#include "vela/ScanFilter.h"
#include "vela/host/Application.h"

namespace vela {
namespace testing {

using Keys = std::vector<std::u16string>;

class ServiceTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite();
  static void TearDownTestSuite();
  void SetUp() override;

  // A namespace name no other test uses: prefix + the test's name.
  static std::u16string uniqueName(const std::u16string& prefix);
  // Creates a namespace and one table in it, as owner-a.
  static void makeTable(const std::u16string& ns, const std::u16string& table);
  // Adds row (no entity tag: it must be new) and returns the entity tag the
  // service gave it; a refusal fails the test and returns "".
  static std::u16string storeRow(const std::u16string& ns, const std::u16string& table,
                                 Record& row);
  // Points the library at server (for tests that run their own).
  static void useServer(const ServerProcess& server);
  static void setOwner(const std::u16string& owner);

  // Every row of a partition, read page by page with pageSize.
  static std::vector<std::shared_ptr<ITableRow>> scanAll(const std::u16string& ns,
                                                         const std::u16string& table,
                                                         const std::u16string& partition,
                                                         int32_t pageSize,
                                                         IRowScanFilter* filter = nullptr);
  // The row keys of rows, in order.
  static Keys rowKeys(const std::vector<std::shared_ptr<ITableRow>>& rows);

  static std::unique_ptr<TemporaryDirectory> directory_;
  static std::unique_ptr<ServerProcess> server_;
  static std::shared_ptr<VelaApplication> application_;
};

// A namespace of the test's own holding table "t" with one row, p/rowKey
// with v = 1 (a Long), stored in SetUp as owner-a.
class OneRowTest : public ServiceTest {
 protected:
  explicit OneRowTest(std::u16string rowKey) : rowKey_(std::move(rowKey)) {}
  void SetUp() override;
  // As the current owner: the table holds that row alone, as SetUp left it.
  void expectTheRowAlone();

  const std::u16string rowKey_;
  std::u16string ns_;
  std::u16string tag_;  // the row's entity tag
};

}  // namespace testing
}  // namespace vela
