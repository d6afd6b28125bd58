// The room a read's answer takes while it is made. The HTTP side claims room
// for a read before it runs and sets a meter on the thread that runs it; the
// read reports the bytes of rows it has measured so far (countAnswerBytes),
// and the meter grows the claim or stops the read by throwing.
#pragma once

#include <cstddef>

namespace vela {
namespace server {

class AnswerMeter {
 public:
  // answerBytes: the answer's rows so far, in bytes of JSON.
  virtual void reached(std::size_t answerBytes) = 0;

 protected:
  ~AnswerMeter() = default;
};

// Meters the reads made on this thread while it lives.
class MeteredReads {
 public:
  explicit MeteredReads(AnswerMeter& meter);
  ~MeteredReads();
  MeteredReads(const MeteredReads&) = delete;
  MeteredReads& operator=(const MeteredReads&) = delete;

 private:
  AnswerMeter* previous_;
};

// Reports to this thread's meter, if it has one.
void meterAnswer(std::size_t answerBytes);

}  // namespace server
}  // namespace vela
