// The calls of vela::Client: each checks what it sends, builds its body,
// runs one exchange and reads the answer with its decoder.
#include "vela/Client.h"

#include "Paths.h"
#include "Text.h"
#include "client/AnswerReader.h"
#include "client/ClientImpl.h"
#include "client/Errors.h"
#include "client/RequestBody.h"

namespace vela {
namespace {

namespace ops = client::operations;
using pipeline::Members;
using web::json::value;

template <typename T, typename Decode>
Result<T> decoded(Result<Client::Impl::Answer> answer, Decode&& decode) {
  if (!answer) return answer.error();
  Result<T> result = answer::read<T>(answer->status, answer->body, std::forward<Decode>(decode));
  if (!result) {
    Error error = result.error();
    error.attempts = answer->attempts;
    error.retryAfterSeconds = answer->retryAfter;
    return error;
  }
  return result;
}

// Members of the scan and count bodies.
void addScan(Members& members, const Scan& scan, bool paged) {
  if (scan.partition) members.emplace_back(U("partition"), value::string(*scan.partition));
  members.emplace_back(U("filterConditionList"), body::filterObject(scan.filter));
  if (!paged) return;
  members.emplace_back(U("page"), value::number(scan.page));
  members.emplace_back(U("pageSize"), value::number(scan.pageSize));
  if (scan.after) {
    web::json::value after = web::json::value::object();
    after[U("partition")] = value::string(scan.after->partition);
    after[U("rowKey")] = value::string(scan.after->rowKey);
    members.emplace_back(U("after"), std::move(after));
  }
}

// Members of the key reads and deletes, once the keys are checked.
std::optional<Error> addKeys(Members& members, const std::string& partition,
                             const std::vector<std::string>& rowKeys) {
  // All checks come before the first member is added, so members is unchanged when an error is
  // returned. An empty rowKeys passes and is sent as an empty array.
  if (auto error = body::checkText(partition, "partition key")) return error;
  for (const std::string& key : rowKeys) {
    if (auto error = body::checkText(key, "row key")) return error;
  }
  members.emplace_back(U("partition"), value::string(partition));
  members.emplace_back(U("rowKeys"), body::stringArray(rowKeys));
  return std::nullopt;
}

std::optional<Error> checkScan(const Scan& scan) {
  if (scan.partition) {
    if (auto error = body::checkText(*scan.partition, "partition key")) return error;
  }
  if (scan.after) {
    if (auto error = body::checkText(scan.after->partition, "partition key of after")) return error;
    if (auto error = body::checkText(scan.after->rowKey, "row key of after")) return error;
    if (scan.partition && *scan.partition != scan.after->partition)
      return errorOf(ErrorKind::InvalidArgument, "after is a row of another partition than the scan's");
    if (scan.page != 0)
      return errorOf(ErrorKind::InvalidArgument, "a scan that starts after a row takes page 0");
  }
  return body::checkFilter(scan.filter);
}

// "&name=value" percent-encoded, nothing for an empty value.
std::optional<Error> addQueryValue(std::u16string& query, const char* name,
                                   const std::string& value) {
  if (value.empty()) return std::nullopt;
  // The value is checked before it is converted, so a text the check refuses never reaches
  // toUtf16, which throws on malformed UTF-8. On an error query is unchanged.
  if (auto error = body::checkText(value, name)) return error;
  query += u"&" + text::toUtf16(name) + u"=" + pipeline::percentEncode(text::toUtf16(value));
  return std::nullopt;
}

web::http::client::http_client_config configuration(const ClientOptions& options,
                                                    std::chrono::milliseconds timeout) {
  web::http::client::http_client_config config = pipeline::clientConfiguration();
  config.set_timeout(timeout);
  // Without a file the trust settings of the base configuration stay as they are.
  if (!options.caFile.empty()) {
    // The callback runs later, when a connection is set up, so it needs its own copy of the path
    // and not a reference to the options. A file that cannot be loaded therefore shows up at that
    // time and not here.
    const std::string caFile = options.caFile;
    config.set_ssl_context_callback(
        [caFile](boost::asio::ssl::context& context) { context.load_verify_file(caFile); });
  }
  return config;
}

}  // namespace

// Problems with the options are stored in invalid and not thrown. The checks read the member
// options, because given has already been moved from. http is assigned last, so it is set only
// when everything before it succeeded.
Client::Impl::Impl(ClientOptions given) : options(std::move(given)) {
  if (auto error = body::checkText(options.owner, "owner")) {
    invalid = error;
  } else if (auto error = body::checkText(options.credential, "credential")) {
    invalid = error;
  } else {
    // A malformed base address makes web::uri throw, and http_client throws for one it cannot use;
    // both become InvalidArgument with the exception's text.
    try {
      owner = text::toUtf16(options.owner);
      http = connection(options.timeout);
    } catch (const std::exception& exception) {
      invalid = errorOf(ErrorKind::InvalidArgument, exception.what());
    }
  }
}

std::unique_ptr<web::http::client::http_client> Client::Impl::connection(
    std::chrono::milliseconds timeout) const {
  // Each call builds a new client and parses the address again, so this can throw and the caller
  // must be ready for it. The timeout is a parameter so that it can differ from the one in the
  // options.
  return std::make_unique<web::http::client::http_client>(web::uri(options.baseAddress),
                                                          configuration(options, timeout));
}

// The state sits behind a shared pointer, so copies of a Client use the same options and the same
// http client.
Client::Client(ClientOptions options) : impl_(std::make_shared<Impl>(std::move(options))) {}
Client::~Client() = default;
Client::Client(const Client&) = default;
Client& Client::operator=(const Client&) = default;
// The moved-from client has no Impl left and may only be destroyed or assigned to until it gets a
// new one.
Client::Client(Client&&) noexcept = default;
Client& Client::operator=(Client&&) noexcept = default;

// The reference points into the shared Impl and stays valid while a Client holding that Impl
// exists.
const ClientOptions& Client::options() const { return impl_->options; }

Status Client::createNamespace(const std::string& ns) const {
  // The second argument pairs each path segment with its value, and the third holds the members of
  // the body, none here. Calls that return a Status use answer::nothing, so data in a successful
  // answer is ignored.
  return decoded<Done>(impl_->exchange(ops::createNamespace, {{paths::kNamespaceSegment, ns}}, {}),
                       answer::nothing);
}

// A namespace reported as not existing is a successful result holding false; an error means that
// the question was not answered.
Result<bool> Client::namespaceExists(const std::string& ns) const {
  return decoded<bool>(impl_->exchange(ops::existNamespace, {{paths::kNamespaceSegment, ns}}, {}),
                       answer::boolean);
}

Status Client::deleteNamespace(const std::string& ns) const {
  return decoded<Done>(impl_->exchange(ops::deleteNamespace, {{paths::kNamespaceSegment, ns}}, {}),
                       answer::nothing);
}

Result<std::vector<std::string>> Client::listNamespaces() const {
  // The names arrive inside an object under "namespaces", unlike those of listTables, whose data
  // is the array itself.
  return decoded<std::vector<std::string>>(impl_->exchange(ops::listNamespaces, {}, {}),
                                           answer::namespaces);
}

Status Client::createTable(const std::string& ns, const std::string& table) const {
  return decoded<Done>(
      impl_->exchange(ops::createTable,
                      {{paths::kNamespaceSegment, ns}, {paths::kTableSegment, table}}, {}),
      answer::nothing);
}

Result<bool> Client::tableExists(const std::string& ns, const std::string& table) const {
  return decoded<bool>(
      impl_->exchange(ops::existTable,
                      {{paths::kNamespaceSegment, ns}, {paths::kTableSegment, table}}, {}),
      answer::boolean);
}

Status Client::deleteTable(const std::string& ns, const std::string& table) const {
  return decoded<Done>(
      impl_->exchange(ops::deleteTable,
                      {{paths::kNamespaceSegment, ns}, {paths::kTableSegment, table}}, {}),
      answer::nothing);
}

Result<std::vector<std::string>> Client::listTables(const std::string& ns) const {
  return decoded<std::vector<std::string>>(
      impl_->exchange(ops::listTables, {{paths::kNamespaceSegment, ns}}, {}), answer::names);
}

Result<std::vector<PartitionCount>> Client::listPartitions(const std::string& ns,
                                                           const std::string& table) const {
  // Uses the same operation as partitionPage, but sends no query values and does not read "more".
  return decoded<std::vector<PartitionCount>>(
      impl_->exchange(ops::listPartitions,
                      {{paths::kNamespaceSegment, ns}, {paths::kTableSegment, table}}, {}),
      answer::partitions);
}

Result<PartitionPage> Client::partitionPage(const std::string& ns, const std::string& table,
                                            const PartitionQuery& query) const {
  std::u16string extra;
  // An empty after or prefix adds nothing, so the parameter is absent and not blank.
  if (auto error = addQueryValue(extra, "after", query.after)) return *error;
  if (auto error = addQueryValue(extra, "prefix", query.prefix)) return *error;
  // The limit is always sent. With after "p1", prefix "p" and limit 50 the text is
  // "&after=p1&prefix=p&limit=50".
  extra += u"&limit=" + text::toUtf16(std::to_string(query.limit));
  return decoded<PartitionPage>(
      impl_->exchange(ops::listPartitions,
                      {{paths::kNamespaceSegment, ns}, {paths::kTableSegment, table}}, {}, extra),
      answer::partitionPage);
}

Status Client::addRows(const std::string& ns, const std::string& table,
                       const std::vector<Record>& rows,
                       std::optional<int32_t> schemaVersion) const {
  // One row that fails the check stops the call before anything is built or sent.
  if (auto error = body::checkRows(rows)) return *error;
  Members members;
  members.emplace_back(U("rows"), body::rowArray(rows));
  // Only an absent version is left out; a version of 0 is sent.
  if (schemaVersion) members.emplace_back(U("schemaVersion"), value::number(*schemaVersion));
  return decoded<Done>(
      impl_->exchange(ops::addRows, {{paths::kNamespaceSegment, ns}, {paths::kTableSegment, table}},
                      std::move(members)),
      answer::nothing);
}

Status Client::updateRows(const std::string& ns, const std::string& table,
                          const std::vector<Record>& rows) const {
  if (auto error = body::checkRows(rows)) return *error;
  Members members;
  // The rows travel under "condition" here, not under "rows" as in addRows, though the array is
  // built the same way.
  members.emplace_back(U("condition"), body::rowArray(rows));
  return decoded<Done>(
      impl_->exchange(ops::updateRows,
                      {{paths::kNamespaceSegment, ns}, {paths::kTableSegment, table}},
                      std::move(members)),
      answer::nothing);
}

Status Client::deleteRows(const std::string& ns, const std::string& table,
                          const std::string& partition,
                          const std::vector<std::string>& rowKeys) const {
  Members members;
  // All row keys of one call belong to the same partition; rows of several partitions take one
  // call each.
  if (auto error = addKeys(members, partition, rowKeys)) return *error;
  return decoded<Done>(
      impl_->exchange(ops::deleteRows,
                      {{paths::kNamespaceSegment, ns}, {paths::kTableSegment, table}},
                      std::move(members)),
      answer::nothing);
}

Result<std::vector<Record>> Client::getRows(const std::string& ns, const std::string& table,
                                            const std::string& partition,
                                            const std::vector<std::string>& rowKeys) const {
  Members members;
  if (auto error = addKeys(members, partition, rowKeys)) return *error;
  // The rows are returned as the answer lists them. Nothing here pairs them with rowKeys, so
  // callers should match by key and not by position.
  return decoded<std::vector<Record>>(
      impl_->exchange(ops::getRows, {{paths::kNamespaceSegment, ns}, {paths::kTableSegment, table}},
                      std::move(members)),
      answer::rows);
}

Result<std::optional<Record>> Client::getRow(const std::string& ns, const std::string& table,
                                             const std::string& partition,
                                             const std::string& rowKey) const {
  // Reuses getRows with a list of one key, including its checks.
  Result<std::vector<Record>> rows = getRows(ns, table, partition, {rowKey});
  if (!rows) return rows.error();
  // A missing row is a success with an empty optional, which keeps it apart from a failed call.
  if (rows->empty()) return std::optional<Record>();
  return std::optional<Record>(std::move(rows->front()));
}

Result<RowPage> Client::scanPage(const std::string& ns, const std::string& table,
                                 const Scan& scan) const {
  if (auto error = checkScan(scan)) return *error;
  Members members;
  addScan(members, scan, true);
  // Only the tools' scan continues after a row.
  const client::Operation& op = scan.partition && !scan.after ? ops::scanRows : ops::scanTable;
  return decoded<RowPage>(
      impl_->exchange(op, {{paths::kNamespaceSegment, ns}, {paths::kTableSegment, table}},
                      std::move(members)),
      answer::page);
}

Result<int64_t> Client::countRows(const std::string& ns, const std::string& table,
                                  const Scan& scan) const {
  Result<RowCount> count = rowCount(ns, table, scan);
  // Only the number is kept and the atLeast flag is dropped; use rowCount where that flag matters.
  if (!count) return count.error();
  return count->rows;
}

Result<RowCount> Client::rowCount(const std::string& ns, const std::string& table,
                                  const Scan& scan) const {
  if (auto error = checkScan(scan)) return *error;
  Members members;
  // The scan's page and pageSize are ignored. One operation serves both cases, with or without a
  // partition, unlike scanPage.
  addScan(members, scan, false);
  return decoded<RowCount>(
      impl_->exchange(ops::countRows,
                      {{paths::kNamespaceSegment, ns}, {paths::kTableSegment, table}},
                      std::move(members)),
      answer::rowCount);
}

Result<MadeKey> Client::createKey(const KeyRequest& request) const {
  Members members;
  // Exactly one of "owner" and "admin" is sent: a request without an owner asks for an admin key.
  if (request.owner) {
    if (auto error = body::checkText(*request.owner, "owner")) return *error;
    members.emplace_back(U("owner"), value::string(*request.owner));
  } else {
    members.emplace_back(U("admin"), value::boolean(true));
  }
  // The remaining members are sent only when set, so a request with just an owner has a body with
  // that one member.
  if (request.readOnly) members.emplace_back(U("readOnly"), value::boolean(true));
  if (!request.namespaces.empty()) {
    // Every name is checked before the list is added; an empty list is left out and not sent as an
    // empty array.
    for (const std::string& name : request.namespaces) {
      if (auto error = body::checkText(name, "namespace name")) return *error;
    }
    members.emplace_back(U("namespaces"), body::stringArray(request.namespaces));
  }
  if (request.expiresInSeconds)
    members.emplace_back(U("expiresInSeconds"), value::number(*request.expiresInSeconds));
  return decoded<MadeKey>(impl_->exchange(ops::createKey, {}, std::move(members)), answer::madeKey);
}

Result<std::vector<KeyInfo>> Client::listKeys() const {
  return decoded<std::vector<KeyInfo>>(impl_->exchange(ops::listKeys, {}, {}), answer::keys);
}

Result<KeyInfo> Client::ownKey() const {
  return decoded<KeyInfo>(impl_->exchange(ops::ownKey, {}, {}), answer::key);
}

Status Client::revokeKey(const std::string& id) const {
  // The id goes into the path and the body has no members.
  return decoded<Done>(impl_->exchange(ops::revokeKey, {{paths::kKeySegment, id}}, {}),
                       answer::nothing);
}

RowRange Client::rows(const std::string& ns, const std::string& table, Scan scan) const {
  // No check and no exchange happens in this function, so a scan that would be refused is not
  // reported here.
  return RowRange(*this, ns, table, std::move(scan));
}

}  // namespace vela
