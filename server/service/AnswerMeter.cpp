#include "service/AnswerMeter.h"

namespace vela {
namespace server {
namespace {

thread_local AnswerMeter* current = nullptr;

}  // namespace

MeteredReads::MeteredReads(AnswerMeter& meter) : previous_(current) { current = &meter; }

MeteredReads::~MeteredReads() { current = previous_; }

void meterAnswer(std::size_t answerBytes) {
  if (current) current->reached(answerBytes);
}

}  // namespace server
}  // namespace vela
