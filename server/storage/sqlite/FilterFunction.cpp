#include "storage/sqlite/FilterFunction.h"

#include <string_view>

#include "domain/StoredFieldsReader.h"

namespace vela {
namespace server {
namespace {

// Binding and reading must name the same type, or sqlite3_value_pointer gives null. SQLite keeps
// the address of this name, so it needs static storage.
constexpr char kPointerType[] = "vela_scan_filter";

void velaFilter(sqlite3_context* context, int, sqlite3_value** arguments) {
  auto* filter = static_cast<StoredFieldsFilter*>(sqlite3_value_pointer(arguments[1], kPointerType));
  if (!filter) {
    sqlite3_result_error(context, "vela_filter: no filter bound", -1);
    return;
  }
  // The text is fetched before its byte count, since fetching may convert the value and change its
  // size. SQL NULL is filtered as an empty text.
  const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(arguments[0]));
  const std::string_view fields(text ? text : "",
                                static_cast<std::size_t>(sqlite3_value_bytes(arguments[0])));
  try {
    sqlite3_result_int(context, filter->passes(fields) ? 1 : 0);
  } catch (const std::exception& error) {
    // An exception must not unwind through SQLite's C frames, so it becomes an SQL error that
    // fails the step.
    sqlite3_result_error(context, error.what(), -1);
  }
}

}  // namespace

void registerFilterFunction(Connection& connection) {
  const int rc = sqlite3_create_function_v2(connection.handle(), "vela_filter", 2,
                                            SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                                            velaFilter, nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) connection.fail(rc, "create function");
}

void bindFilter(Query& query, int index, StoredFieldsFilter& filter) {
  query.bindPointer(index, &filter, kPointerType);
}

}  // namespace server
}  // namespace vela
