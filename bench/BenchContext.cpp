#include "BenchContext.h"

#include "Workload.h"

namespace vela {
namespace bench {

BenchContext::BenchContext(const std::string& answerServerAddress)
    : answerServer(answerServerAddress), raw(answerServerAddress, kOwner) {}

}  // namespace bench
}  // namespace vela
