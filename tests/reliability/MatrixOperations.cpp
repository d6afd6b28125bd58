/*
 * Wraps each client call in a lambda that reduces its bool, list or pointer result to one flag,
 * true for failure, so the matrix can loop over unlike operations.
 */
#include "MatrixOperations.h"

#include "TestRow.h"

namespace vela {
namespace testing {

namespace store = HttpClient::TableStore;
using store::RowFactory;

std::vector<MatrixOperation> matrixOperations() {
  return {
      {kCreateNamespace, "createNamespace",
       [](const RowFactory&) { return !store::createNamespace(u"sales"); }},
      {kExistNamespace, "existNamespace",
       [](const RowFactory&) { return !store::existNamespace(u"sales"); }},
      {kListTables, "listTables",
       [](const RowFactory&) { return store::listTables(u"sales").empty(); }},
      {kAddRows, "addRows",
       [](const RowFactory&) {
         // Built here rather than by the factory, so it adds nothing to the rows counted as made.
         TestRow row(u"p1", u"r1");
         row.name = u"Ann";
         row.age = 30;
         return !store::addRows(u"sales", u"orders", {&row});
       }},
      {kGetRow, "getRow",
       [](const RowFactory& factory) {
         // The result is a temporary, gone before rows made and released are compared.
         return store::getRow(u"sales", u"orders", u"p1", u"r1", factory) == nullptr;
       }},
      {kScanRows, "scanRows",
       [](const RowFactory& factory) {
         // Owns the filter while scanRows uses the raw pointer.
         const std::shared_ptr<IRowScanFilter> filter = IRowScanFilter::create();
         return store::scanRows(u"sales", u"orders", filter.get(), factory).empty();
       }},
  };
}

}  // namespace testing
}  // namespace vela
