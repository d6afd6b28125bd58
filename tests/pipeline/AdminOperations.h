// The seven namespace and table operations as rows of one table, so that a
// test of the shared run can go over all of them.
#pragma once

#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace vela {
namespace testing {

// Names that must each stay inside their own path segment: a separator, a
// later placeholder's text, a query and fragment start, a percent sign, a
// blank and a non-ASCII letter.
constexpr char16_t kAwkwardNamespace[] = u"s/{tableName} {name}";
constexpr char kAwkwardNamespaceEncoded[] = "s%2F%7BtableName%7D%20%7Bname%7D";
constexpr char16_t kAwkwardTable[] = u"{name}?#%\u00e9";
constexpr char kAwkwardTableEncoded[] = "%7Bname%7D%3F%23%25%C3%A9";

enum class Decoder { CodeOnly, CodeAndTrueData, NameList };

struct AdminOperation {
  std::string name;    // "createNamespace"
  std::string method;  // "POST"
  Decoder decoder;
  bool asksOwner;      // the owner goes in the query
  // Runs the operation on (namespace, table); true when it reports success,
  // which for listTables means a non-empty list.
  std::function<bool(const std::u16string&, const std::u16string&)> run;
  // The target sent for namespace "sales", table "orders" and owner "app1".
  std::string salesOrdersTarget;
  // The target sent for kAwkwardNamespace, kAwkwardTable and owner "app1".
  std::string awkwardTarget;
  // A status-200 answer that the operation takes as success.
  std::string successAnswer;
};

std::vector<AdminOperation> adminOperations();
std::vector<AdminOperation> adminOperations(Decoder decoder);

inline void PrintTo(const AdminOperation& operation, std::ostream* out) { *out << operation.name; }

}  // namespace testing
}  // namespace vela
