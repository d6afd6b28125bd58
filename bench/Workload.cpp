#include "Workload.h"

#include <cpprest/asyncrt_utils.h>
#include <cpprest/json.h>

#include <utility>
#include <vector>

#include "BenchRow.h"
#include "CpprestJson.h"

namespace vela {
namespace bench {
namespace {

using web::json::value;

// The flat form in which the service answers with a row.
value answerRow(const BenchRow& row, int index) {
  Members members;
  members.emplace_back("partition", value::string(utf8(row.getPartitionKey())));
  members.emplace_back("rowKey", value::string(utf8(row.getRowKey())));
  members.emplace_back("etag", value::string("e" + std::to_string(index)));
  members.emplace_back("name", value::string(utf8(row.name)));
  members.emplace_back("age", value::number(row.age));
  members.emplace_back("score", value::number(row.score));
  members.emplace_back("active", value::boolean(row.active));
  // The false lets cpprest sort the members by key instead of keeping the order above, so active
  // comes first in the text.
  return value::object(std::move(members), false);
}

std::string rowsAnswer(const std::vector<BenchRow>& rows) {
  std::vector<value> objects;
  objects.reserve(rows.size());
  for (size_t i = 0; i < rows.size(); ++i)
    objects.push_back(answerRow(rows[i], static_cast<int>(i)));
  Members data;
  // hasMore, as the service answers a scan; the thirteen operations ignore it.
  data.emplace_back("hasMore", value::boolean(false));
  data.emplace_back("rows", value::array(std::move(objects)));
  Members envelope;
  envelope.emplace_back("code", value::number(10000));
  envelope.emplace_back("data", value::object(std::move(data), false));
  return value::object(std::move(envelope), false).serialize();
}

// The text goes into the path without percent-encoding, so names used here must consist of plain
// URL characters.
std::string path(const std::u16string& text) { return utf8(text); }

}  // namespace

// The scan benchmarks and cannedAnswers both take the name from here, so 1000 leads both to
// page1000.
std::u16string pageTable(int rows) {
  const std::string name = "page" + std::to_string(rows);
  return std::u16string(name.begin(), name.end());
}

std::string pageAnswer(int rows) { return rowsAnswer(makeRows(rows)); }

std::shared_ptr<IRowScanFilter> scanFilter(int pageSize) {
  std::shared_ptr<IRowScanFilter> filter = IRowScanFilter::create();
  filter->setPartitionKey(kPartition);
  filter->setPageNumber(kScanPage);
  filter->setPageSize(pageSize);
  // The age goes in as text beside its type, Long. The canned page is chosen by path alone, so
  // this filter shapes the request and not the answer.
  filter->ColumnFilters().push_back(IColumnFilter::create(
      ITableColumn::create(u"age", Long, ITableColumn::ValueAsString(int64_t{kMinimumAge})),
      GreaterOrEqual));
  return filter;
}

testing::PathAnswers cannedAnswers() {
  using testing::ScriptedAnswer;
  const std::string ns = path(kNamespace);
  const std::string table = path(kTable);
  testing::PathAnswers answers;
  answers["/thirdtable/namespace/" + ns] = ScriptedAnswer::json(R"({"code":10000})");
  answers["/thirdtable/namespace/" + ns + "/table/" + table] =
      ScriptedAnswer::json(R"({"code":10000,"data":true})");
  // The single-row answer holds the last of eight rows. Its etag is e0, not e7, because rowsAnswer
  // numbers rows by their place in the answer.
  std::vector<BenchRow> wanted = makeRows(8);
  answers["/thirdtable/table/" + ns + "/" + table + "/rowkeys"] =
      ScriptedAnswer::json(rowsAnswer(std::vector<BenchRow>(wanted.end() - 1, wanted.end())));
  answers["/thirdtable/table/" + ns + "/" + table + "/row/batch"] =
      ScriptedAnswer::json(R"({"code":10000})");
  // A page size that a scan asks for must be listed here, or its table has no answer.
  for (int rows : {1000, 10000}) {
    answers["/thirdtable/table/" + ns + "/" + path(pageTable(rows)) + "/data"] =
        ScriptedAnswer::json(pageAnswer(rows));
  }
  return answers;
}

}  // namespace bench
}  // namespace vela
