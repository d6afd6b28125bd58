// The thirteen service operations. Each states only its particulars: method,
// path template and the names that fill it, where the owner goes, the body and
// the decoder of the answer, and its failure value. The run itself, with its
// logging and error handling, is pipeline::run.
#include "vela/TableStore.h"

#include <stdexcept>

#include "Decoders.h"
#include "Paths.h"
#include "Pipeline.h"
#include "Text.h"
#include "codec/FilterCodec.h"
#include "codec/RowCodec.h"

namespace vela {
namespace HttpClient {
namespace TableStore {
namespace {

using pipeline::Members;
using pipeline::NothingToComplete;
using pipeline::NothingToPrepare;
using pipeline::OwnerQuery;
using web::http::methods;
using web::json::value;

// Names for the hasBody flag of an Operation. With kNullBody the run sends JSON null and drops
// whatever the members hold, so an operation that fills members must pass kJsonBody.
constexpr bool kJsonBody = true;
constexpr bool kNullBody = false;

// The operation's texts come from its name, and its exception record points at
// the line where the operation is described.
#define VELA_OPERATION(name, method, pathTemplate, ownerQuery, body)                        \
  pipeline::Operation {                                                                     \
    method, pathTemplate, ownerQuery, body,                                                 \
        u"TableStore::" #name " - code:", "vela::HttpClient::TableStore::" #name, __FILE__, \
        __LINE__                                                                            \
  }

// JSON strings are held as UTF-8 here, so UTF-16 text from the caller is converted before it
// enters a body.
value jsonString(const std::u16string& text) { return value::string(text::toUtf8(text)); }

// The row check and the row writer, row by row in list order: false at the
// first row that is missing or lacks a key, after the rows in front of it have
// been written.
bool writeRows(const std::vector<ITableRow*>& rows, std::vector<value>& objects) {
  objects.reserve(rows.size());
  for (ITableRow* row : rows) {
    // The null test must come first, since the key getters are called on the row itself. Either
    // key being empty refuses the whole list, not just this row.
    if (row == nullptr || row->getPartitionKey().empty() || row->getRowKey().empty()) return false;
    objects.push_back(codec::writeRow(*row));
  }
  // An empty list also ends here, so it passes the check and is sent as an empty array.
  return true;
}

std::shared_ptr<ITableRow> newRow(const RowFactory& rowFactory) {
  std::shared_ptr<ITableRow> row = rowFactory();  // an empty factory throws bad_function_call
  if (!row) throw std::invalid_argument("the row factory returned an empty row");
  return row;
}

std::shared_ptr<ITableRow> makeRow(const RowFactory& rowFactory, const value& element) {
  std::shared_ptr<ITableRow> row = newRow(rowFactory);
  codec::readRow(*row, element);
  return row;
}

// The whole body as text when reading it as JSON means parsing exactly that
// text: a non-empty body of Content-Type application/json (UTF-8 by default).
// Otherwise false, with nothing read: the content-type check, the other
// character sets and the empty body are left to readJsonBody.
bool plainJsonText(web::http::http_response& response, std::string& text) {
  response.content_ready().wait();
  const auto type = response.headers().find(web::http::header_names::content_type);
  if (type == response.headers().end() || type->second != "application/json") return false;
  concurrency::streams::streambuf<uint8_t> body = response.body().streambuf();
  const std::size_t size = body.in_avail();
  if (size == 0) return false;
  text.resize(size);
  if (body.getn(reinterpret_cast<uint8_t*>(&text[0]), size).get() != size) {
    throw std::runtime_error("the answer's body ended before its announced length");
  }
  return true;
}

// Members stay untouched until the whole list has passed: with a valid first row and a null second
// one, the object already written is discarded with the local vector and false goes back to the
// run.
bool writeRowsUnder(const char* key, const std::vector<ITableRow*>& rows, Members& members) {
  std::vector<value> objects;
  if (!writeRows(rows, objects)) return false;
  members.emplace_back(key, value::array(std::move(objects)));
  return true;
}

}  // namespace

bool createNamespace(const std::u16string& namespaceName) {
  // The operation keeps only a reference to the method and pointers to its texts, so what is
  // passed here must outlive the run; the method constants and literals do.
  const auto op =
      VELA_OPERATION(createNamespace, methods::POST, paths::kNamespace, OwnerQuery::Append, kNullBody);
  // The segment holds a reference to the name, which is enough because the run blocks until the
  // answer is decoded. True needs both status 200 and code 10000: a status 201 carrying code 10000
  // is still false.
  return pipeline::run(op, {{paths::kNamespaceSegment, namespaceName}}, false, NothingToPrepare(),
                       NothingToComplete(), decode::codeOnly);
}

bool existNamespace(const std::u16string& namespaceName) {
  const auto op = VELA_OPERATION(existNamespace, methods::GET, paths::kNamespaceExist,
                                 OwnerQuery::None, kNullBody);
  // False has several causes: the service said "data" is false, the code was not 10000, or the
  // call failed. A caller must not read it as proof that the namespace is absent.
  return pipeline::run(op, {{paths::kNamespaceSegment, namespaceName}}, false, NothingToPrepare(),
                       NothingToComplete(), decode::codeAndTrueData);
}

bool deleteNamespace(const std::u16string& namespaceName) {
  // Shares its path with createNamespace; the method alone tells the service which of the two is
  // meant.
  const auto op =
      VELA_OPERATION(deleteNamespace, methods::DEL, paths::kNamespace, OwnerQuery::Append, kNullBody);
  return pipeline::run(op, {{paths::kNamespaceSegment, namespaceName}}, false, NothingToPrepare(),
                       NothingToComplete(), decode::codeOnly);
}

std::vector<std::u16string> listTables(const std::u16string& namespaceName) {
  const auto op =
      VELA_OPERATION(listTables, methods::GET, paths::kNamespaceTables, OwnerQuery::Append, kNullBody);
  // The type of the failure argument fixes the run's result type, hence the spelled-out empty
  // vector. This decoder does not ask for code 10000: code 5 with data ["a", 7, "b"] still gives
  // "a" and "b". An empty result can mean no tables or a failed call.
  return pipeline::run(op, {{paths::kNamespaceSegment, namespaceName}}, std::vector<std::u16string>(),
                       NothingToPrepare(), NothingToComplete(), decode::nameList);
}

bool createTable(const std::u16string& namespaceName, const std::u16string& tableName) {
  const auto op =
      VELA_OPERATION(createTable, methods::POST, paths::kTable, OwnerQuery::Append, kNullBody);
  // Each name is encoded as one segment, so a table called "a/b" goes out as "a%2Fb" and cannot
  // add a level to the path.
  return pipeline::run(op, {{paths::kNamespaceSegment, namespaceName}, {paths::kTableSegment, tableName}}, false,
                       NothingToPrepare(), NothingToComplete(), decode::codeOnly);
}

bool existTable(const std::u16string& namespaceName, const std::u16string& tableName) {
  // The existence path lies under the namespace, unlike the one that creates and deletes the
  // table, so the two templates are not interchangeable. No owner is added to the query or body.
  const auto op =
      VELA_OPERATION(existTable, methods::GET, paths::kTableExist, OwnerQuery::None, kNullBody);
  return pipeline::run(op, {{paths::kNamespaceSegment, namespaceName}, {paths::kTableSegment, tableName}}, false,
                       NothingToPrepare(), NothingToComplete(), decode::codeAndTrueData);
}

bool deleteTable(const std::u16string& namespaceName, const std::u16string& tableName) {
  const auto op =
      VELA_OPERATION(deleteTable, methods::DEL, paths::kTable, OwnerQuery::Append, kNullBody);
  // Any "data" in the answer is ignored; the code alone decides.
  return pipeline::run(op, {{paths::kNamespaceSegment, namespaceName}, {paths::kTableSegment, tableName}}, false,
                       NothingToPrepare(), NothingToComplete(), decode::codeOnly);
}

// Body {"owner":…,"rows":[row objects]}.
bool addRows(const std::u16string& namespaceName, const std::u16string& tableName,
             const std::vector<ITableRow*>& rows) {
  const auto op =
      VELA_OPERATION(addRows, methods::POST, paths::kRowBatch, OwnerQuery::None, kJsonBody);
  // Used as the prepare step so that a bad row ends the call before the address is read or a
  // client is opened. The false is returned without a log record, and the last error stays
  // cleared.
  auto prepare = [&](Members& members) {
    if (!writeRowsUnder("rows", rows, members)) return false;
    // Asked for only once the rows have passed, so a refused list never reaches the host's owner
    // lookup.
    pipeline::addOwner(members);
    return true;
  };
  return pipeline::run(op, {{paths::kNamespaceSegment, namespaceName}, {paths::kTableSegment, tableName}}, false,
                       prepare, NothingToComplete(), decode::codeOnly);
}

// Body {"owner":…,"rows":[row objects],"schemaVersion":n}.
bool addRows(const std::u16string& namespaceName, const std::u16string& tableName,
             const std::vector<ITableRow*>& rows, int32_t schemaVersion) {
  // Both overloads produce the same operation name in the log; the line number in the exception
  // record tells them apart.
  const auto op =
      VELA_OPERATION(addRows, methods::POST, paths::kRowBatch, OwnerQuery::None, kJsonBody);
  auto prepare = [&](Members& members) {
    if (!writeRowsUnder("rows", rows, members)) return false;
    pipeline::addOwner(members);
    // Sent for any value, zero and negatives included. The overload without the parameter leaves
    // the member out altogether, so calling this one with 0 is not the same request.
    members.emplace_back("schemaVersion", value::number(schemaVersion));
    return true;
  };
  return pipeline::run(op, {{paths::kNamespaceSegment, namespaceName}, {paths::kTableSegment, tableName}}, false,
                       prepare, NothingToComplete(), decode::codeOnly);
}

// Body {"condition":[row objects],"owner":…}; the owner also goes in the query.
bool updateRows(const std::u16string& namespaceName, const std::u16string& tableName,
                const std::vector<ITableRow*>& rows) {
  const auto op =
      VELA_OPERATION(updateRows, methods::PUT, paths::kDataBatch, OwnerQuery::Append, kJsonBody);
  // Only the rows are prepared here. The owner waits for the complete step, which the run calls
  // after the path and its query are made; moving it here would reverse the two owner lookups.
  auto prepare = [&](Members& members) { return writeRowsUnder("condition", rows, members); };
  // The owner is asked again for the body, after the query took it once.
  auto complete = [](Members& members) { pipeline::addOwner(members); };
  return pipeline::run(op, {{paths::kNamespaceSegment, namespaceName}, {paths::kTableSegment, tableName}}, false,
                       prepare, complete, decode::codeOnly);
}

// Body {"owner":…,"partition":…,"rowKeys":[…]}; nothing is checked locally.
bool deleteRows(const std::u16string& namespaceName, const std::u16string& tableName,
                const std::u16string& partitionKey, const std::vector<std::u16string>& rowKeys) {
  // A DELETE with a JSON body: the keys travel in the body, and the path names only the table.
  const auto op = VELA_OPERATION(deleteRows, methods::DEL, paths::kRow, OwnerQuery::None, kJsonBody);
  auto prepare = [&](Members& members) {
    std::vector<value> keys;
    keys.reserve(rowKeys.size());
    // Order and duplicates are kept, and an empty list becomes an empty array that is still sent.
    for (const std::u16string& rowKey : rowKeys) keys.push_back(jsonString(rowKey));
    pipeline::addOwner(members);
    // The order of these appends does not shape the body: the run builds the object with
    // keep_order false, so the members are sorted by name and "partition" precedes "rowKeys".
    members.emplace_back("rowKeys", value::array(std::move(keys)));
    members.emplace_back("partition", jsonString(partitionKey));
    return true;
  };
  return pipeline::run(op, {{paths::kNamespaceSegment, namespaceName}, {paths::kTableSegment, tableName}}, false,
                       prepare, NothingToComplete(), decode::codeOnly);
}

// Body {"owner":…,"partition":…,"rowKeys":[rowKey]}. The first answer row,
// when it is an object with "rowKey", fills one row from the factory.
std::shared_ptr<ITableRow> getRow(const std::u16string& namespaceName,
                                  const std::u16string& tableName,
                                  const std::u16string& partitionKey, const std::u16string& rowKey,
                                  const RowFactory& rowFactory) {
  const auto op = VELA_OPERATION(getRow, methods::POST, paths::kRowKeys, OwnerQuery::None, kJsonBody);
  // Nothing here can refuse the call, so the body is built in the complete step, once the client
  // is open. An empty partition or row key is sent as it is.
  auto complete = [&](Members& members) {
    pipeline::addOwner(members);
    members.emplace_back("partition", jsonString(partitionKey));
    members.emplace_back("rowKeys", value::array({jsonString(rowKey)}));
  };
  auto decodeFirstRow = [&](const value& answer) -> std::shared_ptr<ITableRow> {
    // Points into the answer document, which the run keeps alive until this decoder returns. A
    // success code without "data" throws here, so it ends as a recorded exception instead of a
    // plain miss.
    const web::json::array* rows = decode::rows(answer);
    // No row found is a normal result: null with nothing recorded as an error. A failed call
    // returns null too, so the pointer alone does not separate them.
    if (rows == nullptr || rows->size() == 0) return nullptr;
    const value& first = rows->at(0);
    // An element such as {} is treated as no row, and the factory is not called for it. Elements
    // after the first are never looked at.
    if (!first.is_object() || !first.has_field(U("rowKey"))) return nullptr;
    return makeRow(rowFactory, first);
  };
  // The failure value is a typed empty pointer because the result type is deduced from it; a bare
  // nullptr would deduce the wrong type.
  return pipeline::run(op, {{paths::kNamespaceSegment, namespaceName}, {paths::kTableSegment, tableName}},
                       std::shared_ptr<ITableRow>(), NothingToPrepare(), complete, decodeFirstRow);
}

// Body {"filterConditionList":{scan filter object},"owner":…,"page":n,
// "pageSize":n,"partition":…}. Every answer row fills one row from the
// factory: factory, read, factory, read.
std::vector<std::shared_ptr<ITableRow>> scanRows(const std::u16string& namespaceName,
                                                 const std::u16string& tableName,
                                                 IRowScanFilter* filter,
                                                 const RowFactory& rowFactory) {
  using Rows = std::vector<std::shared_ptr<ITableRow>>;
  const auto op = VELA_OPERATION(scanRows, methods::POST, paths::kData, OwnerQuery::None, kJsonBody);
  auto complete = [&](Members& members) {
    if (filter == nullptr) throw std::invalid_argument("scanRows needs a scan filter");
    pipeline::addOwner(members);
    members.emplace_back("partition", jsonString(filter->getPartitionKey()));
    members.emplace_back("filterConditionList", codec::encodeScanFilter(*filter));
    members.emplace_back("page", value::number(filter->getPageNumber()));
    members.emplace_back("pageSize", value::number(filter->getPageSize()));
  };
  auto decodeRows = [&](const value& answer) -> Rows {
    const web::json::array* rows = decode::rows(answer);
    Rows result;
    if (rows == nullptr) return result;
    result.reserve(rows->size());
    for (const value& element : *rows) result.push_back(makeRow(rowFactory, element));
    return result;
  };
  // A page of the plain form is read without the cpprestsdk document, which
  // costs more than all the rest of the call; any other answer is read
  // through it, so that it means what it always meant.
  auto readRows = [&](web::http::http_response& response) -> Rows {
    std::string text;
    if (!plainJsonText(response, text)) return decodeRows(pipeline::readJsonBody(response));
    codec::PlainRows plain;
    if (!plain.parse(text)) return decodeRows(value::parse(text));
    Rows result;
    result.reserve(plain.size());
    for (std::size_t i = 0; i < plain.size(); ++i) {
      result.push_back(newRow(rowFactory));
      plain.readRow(i, *result.back());
    }
    return result;
  };
  return pipeline::runReading(
      op, {{paths::kNamespaceSegment, namespaceName}, {paths::kTableSegment, tableName}}, Rows(),
      NothingToPrepare(), complete, readRows);
}

}  // namespace TableStore
}  // namespace HttpClient
}  // namespace vela
