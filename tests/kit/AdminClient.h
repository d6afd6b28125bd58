// The test side of /__admin/ on a server started with
// --enable-fault-injection: scripts faults and reads the answer counts. Each
// call is a fresh connection, so a long test never meets the server's idle
// time-out. Every call throws std::runtime_error when the server refuses it.
#pragma once

#include <cpprest/json.h>

#include <cstdint>
#include <string>
#include <vector>

namespace vela {
namespace testing {

// What GET /__admin/stats says, or the difference of two such readings.
class AnswerCounts {
 public:
  struct Entry {
    std::string method;
    int status;
    int code;
    int64_t count;
  };

  AnswerCounts() = default;
  explicit AnswerCounts(const web::json::value& stats);

  // Answers of the method with the result code, whatever their status.
  int64_t of(const std::string& method, int code) const;
  // Answers of the method, whatever their code.
  int64_t ofMethod(const std::string& method) const;
  int64_t withStatusFrom(int status) const;
  int64_t withCode(int code) const;
  // These counts less the earlier ones.
  AnswerCounts since(const AnswerCounts& earlier) const;
  // "PUT 200 10009 x3, …" for failure messages.
  std::string describe() const;

  int64_t requests = 0;
  int64_t faultsApplied = 0;
  std::vector<Entry> entries;
};

class AdminClient {
 public:
  explicit AdminClient(uint16_t port) : port_(port) {}

  // ruleJson: the body of POST /__admin/faults.
  void addFault(const std::string& ruleJson);
  void clearFaults();
  // The waiting rules' remaining counts, summed.
  int64_t pendingFaults();
  AnswerCounts counts();
  void resetCounts();
  bool healthy();

 private:
  // The envelope's "data"; throws unless the answer is 200 with code 10000.
  web::json::value call(const std::string& method, const std::string& path,
                        const std::string& body = "");

  uint16_t port_;
};

}  // namespace testing
}  // namespace vela
