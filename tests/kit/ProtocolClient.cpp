#include "ProtocolClient.h"

#include <cstdlib>
#include <stdexcept>

namespace vela {
namespace testing {

ProtocolClient::ProtocolClient(uint16_t port, std::string owner,
                               std::chrono::milliseconds responseDeadline)
    : port_(port), owner_(std::move(owner)), responseDeadline_(responseDeadline) {}

Reply ProtocolClient::send(const std::string& method, const std::string& target,
                           const std::string& body, const std::string& identity) {
  Reply reply;
  try {
    if (!client_) {
      client_ = std::make_unique<RawHttpClient>(port_);
      client_->setResponseDeadline(responseDeadline_);
    }
    std::vector<std::pair<std::string, std::string>> headers;
    if (!identity.empty()) headers.emplace_back("Idempotency-Key", identity);
    const RawResponse response = client_->send(method, target, body, true, headers);
    reply.status = response.result_int();
    reply.body = response.body();
    if (!response.keep_alive()) client_.reset();
  } catch (const std::exception&) {
    client_.reset();
    return reply;
  }
  const std::size_t at = reply.body.find("\"code\":");
  if (at != std::string::npos) reply.code = std::atoi(reply.body.c_str() + at + 7);
  return reply;
}

Reply ProtocolClient::createNamespace(const std::string& ns) {
  return send("POST", "/thirdtable/namespace/" + ns + "?owner=" + owner_, "null");
}
Reply ProtocolClient::deleteNamespace(const std::string& ns) {
  return send("DELETE", "/thirdtable/namespace/" + ns + "?owner=" + owner_, "null");
}
Reply ProtocolClient::listTables(const std::string& ns) {
  return send("GET", "/thirdtable/namespace/" + ns + "/tables?owner=" + owner_, "null");
}
Reply ProtocolClient::existNamespace(const std::string& ns) {
  return send("GET", "/thirdtable/namespace/" + ns + "/exist", "null");
}
Reply ProtocolClient::createTable(const std::string& ns, const std::string& table) {
  return send("POST", "/thirdtable/table/" + ns + "/" + table + "?owner=" + owner_, "null");
}
Reply ProtocolClient::deleteTable(const std::string& ns, const std::string& table) {
  return send("DELETE", "/thirdtable/table/" + ns + "/" + table + "?owner=" + owner_, "null");
}
Reply ProtocolClient::addRows(const std::string& ns, const std::string& table,
                              const std::string& rows, const std::string& identity) {
  return send("POST", "/thirdtable/table/" + ns + "/" + table + "/row/batch",
              "{\"owner\":\"" + owner_ + "\",\"rows\":[" + rows + "]}", identity);
}
Reply ProtocolClient::updateRows(const std::string& ns, const std::string& table,
                                 const std::string& rows, const std::string& identity) {
  return send("PUT", "/thirdtable/table/" + ns + "/" + table + "/data/batch?owner=" + owner_,
              "{\"condition\":[" + rows + "],\"owner\":\"" + owner_ + "\"}", identity);
}
Reply ProtocolClient::getRow(const std::string& ns, const std::string& table,
                             const std::string& partition, const std::string& rowKey) {
  return send("POST", "/thirdtable/table/" + ns + "/" + table + "/rowkeys",
              "{\"owner\":\"" + owner_ + "\",\"partition\":\"" + partition + "\",\"rowKeys\":[\"" +
                  rowKey + "\"]}");
}
Reply ProtocolClient::scan(const std::string& ns, const std::string& table,
                           const std::string& partition, int page, int pageSize) {
  return send("POST", "/thirdtable/table/" + ns + "/" + table + "/data",
              "{\"filterConditionList\":{\"condition\":\"MUST_PASS_ALL\",\"fieldFilters\":[]},"
              "\"owner\":\"" + owner_ + "\",\"partition\":\"" + partition + "\",\"page\":" + std::to_string(page) +
                  ",\"pageSize\":" + std::to_string(pageSize) + "}");
}

std::string rowJson(const std::string& partition, const std::string& rowKey, int64_t n,
                    const std::string& etag) {
  // The number travels as quoted text beside its type number, the form getRowAnswerFor reads.
  return "{\"partition\":\"" + partition + "\",\"rowKey\":\"" + rowKey + "\",\"etag\":\"" + etag +
         "\",\"fields\":[{\"name\":\"n\",\"type\":1,\"value\":\"" + std::to_string(n) + "\"}]}";
}

std::string firstString(const std::string& body, const std::string& member) {
  // The search text has no blank after the colon, so it finds members in compact JSON only.
  const std::string key = "\"" + member + "\":\"";
  const std::size_t at = body.find(key);
  if (at == std::string::npos) return "";
  const std::size_t start = at + key.size();
  // The value ends at the next quote: in {"etag":"ab"} the match is at 1, the value starts at 9
  // and the quote is at 11, which leaves two characters.
  return body.substr(start, body.find('"', start) - start);
}

std::vector<std::string> rowKeys(const std::string& body) {
  // The closing quote and colon keep a "rowKeys" member from matching.
  static const std::string key = "\"rowKey\":\"";
  std::vector<std::string> keys;
  for (std::size_t at = body.find(key); at != std::string::npos; at = body.find(key, at + 1)) {
    const std::size_t start = at + key.size();
    keys.push_back(body.substr(start, body.find('"', start) - start));
  }
  return keys;
}

}  // namespace testing
}  // namespace vela
