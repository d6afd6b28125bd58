// B6: the local service alone. Waits for the service program.
#include "Scenarios.h"

namespace vela {
namespace bench {

void registerService(BenchContext&) {}

}  // namespace bench
}  // namespace vela
