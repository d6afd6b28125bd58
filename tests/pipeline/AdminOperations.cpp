/*
 * Builds a table that pairs each namespace and table call with the request it should send and an
 * answer it takes as success. One overload returns the full table, the other keeps the entries
 * with a given decoder, in table order, so that a test suite can be run over them. The table is
 * built anew on each call, so callers own their copy. The two existence checks are the entries
 * without an owner, in the flag as well as in the targets.
 */
#include "AdminOperations.h"

#include "vela/TableStore.h"

namespace vela {
namespace testing {

namespace store = HttpClient::TableStore;

std::vector<AdminOperation> adminOperations() {
  // Held as std::string because the targets are joined with +, which does not work on two
  // character arrays.
  const std::string ns = kAwkwardNamespaceEncoded;
  const std::string table = kAwkwardTableEncoded;
  return {
      {"createNamespace", "POST", Decoder::CodeOnly, true,
       [](const std::u16string& n, const std::u16string&) { return store::createNamespace(n); },
       "/thirdtable/namespace/sales?owner=app1", "/thirdtable/namespace/" + ns + "?owner=app1",
       R"({"code":10000})"},
      {"existNamespace", "GET", Decoder::CodeAndTrueData, false,
       [](const std::u16string& n, const std::u16string&) { return store::existNamespace(n); },
       "/thirdtable/namespace/sales/exist", "/thirdtable/namespace/" + ns + "/exist",
       R"({"code":10000,"data":true})"},
      {"deleteNamespace", "DELETE", Decoder::CodeOnly, true,
       [](const std::u16string& n, const std::u16string&) { return store::deleteNamespace(n); },
       "/thirdtable/namespace/sales?owner=app1", "/thirdtable/namespace/" + ns + "?owner=app1",
       R"({"code":10000})"},
      {"listTables", "GET", Decoder::NameList, true,
       [](const std::u16string& n, const std::u16string&) { return !store::listTables(n).empty(); },
       "/thirdtable/namespace/sales/tables?owner=app1",
       "/thirdtable/namespace/" + ns + "/tables?owner=app1", R"({"code":10000,"data":["orders"]})"},
      {"createTable", "POST", Decoder::CodeOnly, true,
       [](const std::u16string& n, const std::u16string& t) { return store::createTable(n, t); },
       "/thirdtable/table/sales/orders?owner=app1",
       "/thirdtable/table/" + ns + "/" + table + "?owner=app1", R"({"code":10000})"},
      {"existTable", "GET", Decoder::CodeAndTrueData, false,
       [](const std::u16string& n, const std::u16string& t) { return store::existTable(n, t); },
       "/thirdtable/namespace/sales/table/orders",
       "/thirdtable/namespace/" + ns + "/table/" + table, R"({"code":10000,"data":true})"},
      {"deleteTable", "DELETE", Decoder::CodeOnly, true,
       [](const std::u16string& n, const std::u16string& t) { return store::deleteTable(n, t); },
       "/thirdtable/table/sales/orders?owner=app1",
       "/thirdtable/table/" + ns + "/" + table + "?owner=app1", R"({"code":10000})"},
  };
}

std::vector<AdminOperation> adminOperations(Decoder decoder) {
  std::vector<AdminOperation> chosen;
  // The loop keeps the temporary table alive until it ends, and nothing else refers to its
  // entries, so the chosen ones can be moved out.
  for (AdminOperation& operation : adminOperations()) {
    if (operation.decoder == decoder) chosen.push_back(std::move(operation));
  }
  return chosen;
}

}  // namespace testing
}  // namespace vela
