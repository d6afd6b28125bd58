// The JSON readers measured on the same request bodies: an addRows batch of
// 1,000 rows and a scan body. cpprestsdk is the reader the service used
// before; RapidJSON as the service reads bodies now (its SAX reader into a
// document, with the nesting bound and the duplicate-member walk); simdjson
// with the copy into a padded buffer that its parsers need for a body they
// did not allocate, DOM and On-Demand.
#include <benchmark/benchmark.h>
#include <cpprest/json.h>
#include <simdjson.h>

#include <string>

#include "protocol/BodyJson.h"
#include "protocol/RequestBodies.h"
#include "protocol/RowBatchReader.h"
#include "domain/StoredFields.h"

namespace {

std::string addRowsBody(int rows) {
  std::string body = R"({"owner":"app1","rows":[)";
  for (int i = 0; i < rows; ++i) {
    if (i) body += ",";
    const std::string n = std::to_string(i);
    body += R"({"etag":"","fields":[{"name":"name","type":0,"value":"person )" + n +
            R"("},{"name":"age","type":1,"value":")" + std::to_string(i % 100) +
            R"("},{"name":"score","type":2,"value":")" + std::to_string(i) +
            R"(.25"},{"name":"active","type":3,"value":"true"}],"partition":"p","rowKey":"k)" + n +
            R"("})";
  }
  return body + "]}";
}

const std::string& batchBody() {
  static const std::string body = addRowsBody(1000);
  return body;
}

void setBytes(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * batchBody().size()));
}

void BM_Cpprest(benchmark::State& state) {
  for (auto _ : state) {
    std::error_code error;
    benchmark::DoNotOptimize(web::json::value::parse(batchBody(), error));
  }
  setBytes(state);
}

void BM_RapidJsonDocument(benchmark::State& state) {
  for (auto _ : state) {
    vela::server::bodyjson::Document document;
    vela::server::bodyjson::parseObject(batchBody(), document);
    benchmark::DoNotOptimize(document.root().MemberCount());
  }
  setBytes(state);
}

void BM_SimdjsonDom(benchmark::State& state) {
  simdjson::dom::parser parser;
  for (auto _ : state) {
    simdjson::padded_string padded(batchBody());
    simdjson::dom::element root;
    if (parser.parse(padded).get(root)) state.SkipWithError("simdjson failed");
    benchmark::DoNotOptimize(root);
  }
  setBytes(state);
}

// Visits every value, as the service's checks do.
void BM_SimdjsonOnDemand(benchmark::State& state) {
  simdjson::ondemand::parser parser;
  for (auto _ : state) {
    simdjson::padded_string padded(batchBody());
    simdjson::ondemand::document document = parser.iterate(padded);
    std::size_t strings = 0;
    for (auto row : document["rows"].get_array()) {
      for (auto field : row["fields"].get_array()) {
        std::string_view value;
        if (!field["value"].get_string().get(value)) strings += value.size();
      }
    }
    benchmark::DoNotOptimize(strings);
  }
  setBytes(state);
}

// The whole check of a batch: parse, walk, validate every field.
void BM_ParseAddRows(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(vela::server::parseAddRows(batchBody()));
  setBytes(state);
}

// What the service does with a batch before its unit runs: parse, check, and
// encode every row's fields in stored form.
void BM_ParseCheckEncodeAddRows(benchmark::State& state) {
  for (auto _ : state) {
    vela::server::AddRowsRequest request = vela::server::parseAddRows(batchBody());
    std::size_t bytes = 0;
    for (const vela::server::RowWrite& row : request.rows)
      bytes += vela::server::encodeStoredFields(row.fields).size();
    benchmark::DoNotOptimize(bytes);
  }
  setBytes(state);
}

// The two readers of a batch side by side: the quick one (simdjson, no
// member paths) and the RapidJSON one that refuses with paths, which it
// writes out only for a refusal. Both parse and check every row.
void BM_BatchQuickReader(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(vela::server::readBatchQuickly(batchBody(), "rows", true));
  }
  setBytes(state);
}

void BM_BatchRapidJsonReader(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(vela::server::parseAddRowsThoroughly(batchBody()));
  setBytes(state);
}

BENCHMARK(BM_Cpprest);
BENCHMARK(BM_RapidJsonDocument);
BENCHMARK(BM_SimdjsonDom);
BENCHMARK(BM_SimdjsonOnDemand);
BENCHMARK(BM_ParseAddRows);
BENCHMARK(BM_ParseCheckEncodeAddRows);
BENCHMARK(BM_BatchQuickReader);
BENCHMARK(BM_BatchRapidJsonReader);

}  // namespace

BENCHMARK_MAIN();
