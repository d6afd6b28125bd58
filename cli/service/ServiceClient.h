// The tool's requests, run through the library's own request pipeline (the
// same run, path encoding, owner and logging), with the tool's decoders: an
// answer keeps its result code and message and the exact text of its
// numbers. Operations are data; call() runs one and decodes its answer.
#pragma once

#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <stdexcept>
#include <string>

#include "Answers.h"
#include "Pipeline.h"

namespace velatable {

// One operation of the protocol or of its tool extensions.
struct ToolOperation {
  vela::pipeline::Operation wire;
  bool ownerInBody;
  // Reads only: sent again after a transport failure or a 5xx answer.
  bool idempotent;
};

namespace operations {
extern const ToolOperation createNamespace, existNamespace, deleteNamespace, listTables,
    createTable, existTable, deleteTable, addRows, updateRows, deleteRows, getRows, scanRows,
    listNamespaces, listPartitions, countRows, scanTable;
}  // namespace operations

// The placeholders of the path templates.
constexpr char16_t kNamespaceSegment[] = u"{ns}";
constexpr char16_t kTableSegment[] = u"{table}";

// No answer came: the service could not be reached, or did not answer in
// time. The message says which, and for a write that timed out that it may
// have been carried out.
class TransportFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct CallSettings {
  std::string url;  // for messages; the pipeline reads the configured address
  std::chrono::milliseconds timeout{30000};
  int retries = 2;  // extra attempts of an idempotent request
};

class ServiceClient {
 public:
  explicit ServiceClient(CallSettings settings);

  // Runs the operation with the body's members (the owner is added where the
  // operation takes it) and decodes the answer. Throws ServiceRefusal,
  // AnswerError, TransportFailure, or std::runtime_error with the
  // pipeline's recorded reason (a malformed URL, say).
  template <typename Decode>
  auto call(const ToolOperation& op, std::initializer_list<vela::pipeline::Segment> segments,
            vela::pipeline::Members body, Decode&& decode) {
    const vela::pipeline::RawAnswer answer = exchange(op, segments, std::move(body));
    return decodeAnswer(answer.status, answer.body, std::forward<Decode>(decode));
  }

 private:
  vela::pipeline::RawAnswer exchange(const ToolOperation& op,
                                     std::initializer_list<vela::pipeline::Segment> segments,
                                     vela::pipeline::Members body);

  CallSettings settings_;
};

}  // namespace velatable
