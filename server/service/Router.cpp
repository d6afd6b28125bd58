#include "service/Router.h"

#include <vector>

#include "protocol/ServiceError.h"
#include "protocol/Text.h"

namespace vela {
namespace server {
namespace {

constexpr char kNamespace[] = "{namespace}";
constexpr char kTable[] = "{table}";

struct RoutePattern {
  const char* method;
  std::vector<const char*> segments;
  Operation operation;
};

const std::vector<RoutePattern>& patterns() {
  static const std::vector<RoutePattern> table = {
      {"POST", {"thirdtable", "namespace", kNamespace}, Operation::CreateNamespace},
      {"DELETE", {"thirdtable", "namespace", kNamespace}, Operation::DeleteNamespace},
      {"GET", {"thirdtable", "namespace", kNamespace, "exist"}, Operation::ExistNamespace},
      {"GET", {"thirdtable", "namespace", kNamespace, "tables"}, Operation::ListTables},
      {"GET", {"thirdtable", "namespace", kNamespace, "table", kTable}, Operation::ExistTable},
      {"POST", {"thirdtable", "table", kNamespace, kTable}, Operation::CreateTable},
      {"DELETE", {"thirdtable", "table", kNamespace, kTable}, Operation::DeleteTable},
      {"POST", {"thirdtable", "table", kNamespace, kTable, "row", "batch"}, Operation::AddRows},
      {"PUT", {"thirdtable", "table", kNamespace, kTable, "data", "batch"}, Operation::UpdateRows},
      {"DELETE", {"thirdtable", "table", kNamespace, kTable, "row"}, Operation::DeleteRows},
      {"POST", {"thirdtable", "table", kNamespace, kTable, "rowkeys"}, Operation::GetRows},
      {"POST", {"thirdtable", "table", kNamespace, kTable, "data"}, Operation::ScanRows},
      {"GET", {"thirdtable", "tools", "namespaces"}, Operation::ToolNamespaces},
      {"GET",
       {"thirdtable", "tools", "table", kNamespace, kTable, "partitions"},
       Operation::ToolPartitions},
      {"POST", {"thirdtable", "tools", "table", kNamespace, kTable, "count"}, Operation::ToolCount},
      {"POST", {"thirdtable", "tools", "table", kNamespace, kTable, "scan"}, Operation::ToolScan},
  };
  return table;
}

std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find(separator, start);
    parts.push_back(
        text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

bool isPlaceholder(const char* segment) { return segment == kNamespace || segment == kTable; }

bool shapeMatches(const RoutePattern& pattern, const std::vector<std::string_view>& segments) {
  if (pattern.segments.size() != segments.size()) return false;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    if (!isPlaceholder(pattern.segments[i]) && segments[i] != pattern.segments[i]) return false;
  }
  return true;
}

std::string decoded(std::string_view raw, const char* what) {
  std::optional<std::string> text = percentDecode(raw);
  if (!text) throw badRequest(std::string(what) + " is not well percent-encoded: " + quoted(raw));
  return std::move(*text);
}

std::optional<std::string> ownerOf(std::string_view query) {
  std::optional<std::string> owner;
  if (query.empty()) return owner;
  for (std::string_view parameter : split(query, '&')) {
    const std::size_t equals = parameter.find('=');
    const std::string name = decoded(parameter.substr(0, equals), "a query parameter");
    if (name != "owner") continue;
    if (owner) throw badRequest("the query holds more than one owner");
    owner = equals == std::string_view::npos ? std::string()
                                             : decoded(parameter.substr(equals + 1), "the owner");
  }
  return owner;
}

}  // namespace

RouteResult route(std::string_view method, std::string_view target) {
  RouteResult result{RouteResult::Outcome::UnknownPath, {}, {}};
  const std::size_t questionMark = target.find('?');
  const std::string_view path = target.substr(0, questionMark);
  if (path.empty() || path.front() != '/') return result;
  const std::vector<std::string_view> segments = split(path.substr(1), '/');

  for (const RoutePattern& pattern : patterns()) {
    if (!shapeMatches(pattern, segments)) continue;
    if (method != pattern.method) {
      if (result.allowed.find(pattern.method) == std::string::npos) {
        result.allowed += result.allowed.empty() ? "" : ", ";
        result.allowed += pattern.method;
      }
      result.outcome = RouteResult::Outcome::MethodNotAllowed;
      continue;
    }
    ServiceRequest& request = result.request;
    request.operation = pattern.operation;
    for (std::size_t i = 0; i < segments.size(); ++i) {
      if (pattern.segments[i] == kNamespace)
        request.namespaceName = decoded(segments[i], "the namespace name");
      if (pattern.segments[i] == kTable) request.tableName = decoded(segments[i], "the table name");
    }
    if (questionMark != std::string_view::npos) {
      request.query = std::string(target.substr(questionMark + 1));
      request.queryOwner = ownerOf(request.query);
    }
    result.outcome = RouteResult::Outcome::Matched;
    result.allowed.clear();
    return result;
  }
  return result;
}

}  // namespace server
}  // namespace vela
