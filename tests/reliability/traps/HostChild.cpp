// A small host program for the tests that need a process of their own: it
// links the shared library as a host would and does one thing, chosen by its
// first argument, against the service at the base address in its second.
//
//   exit-in-flight <base>  starts eight operations on eight threads, waits for
//                          a byte on standard input (sent once the service has
//                          seen all eight requests), then calls exit() while
//                          they are still waiting for their answers.
//   exit-while-busy <base> the same, but each thread runs its operation over
//                          and over against a service that answers at once,
//                          so that exit() meets calls in every phase: sending,
//                          waiting, decoding and filling rows.
//   size-pool-first <base> sizes cpprestsdk's thread pool before the first
//                          operation, as a host may, then runs an operation.
//
// The exit status says what happened; see HostChildStatus.h.
#include <cpprest/http_client.h>
#include <dirent.h>
#include <poll.h>
#include <pplx/threadpool.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "HostChildStatus.h"
#include "vela/TableStore.h"
#include "vela/host/ConfigManager.h"
#include "vela/host/LogManager.h"

namespace {

namespace store = vela::HttpClient::TableStore;
using namespace vela::testing::child;

class PlainRow final : public vela::TableRow {
 public:
  void serialize(vela::ITableRowSerializeContext*) override {}
  void deserialize(vela::ITableRowSerializeContext*) override {}
};

std::shared_ptr<vela::ITableRow> makeRow() { return std::make_shared<PlainRow>(); }

// One operation of each kind of answer, so that every decoder is waiting.
void runOperation(int which) {
  PlainRow row;
  row.setPartitionKey(u"p1");
  row.setRowKey(u"r1");
  const std::shared_ptr<vela::IRowScanFilter> filter = vela::IRowScanFilter::create();
  switch (which) {
    case 0:
      store::createNamespace(u"sales");
      break;
    case 1:
      store::existNamespace(u"sales");
      break;
    case 2:
      store::listTables(u"sales");
      break;
    case 3:
      store::existTable(u"sales", u"orders");
      break;
    case 4:
      store::addRows(u"sales", u"orders", {&row});
      break;
    case 5:
      store::deleteRows(u"sales", u"orders", u"p1", {u"r1"});
      break;
    case 6:
      store::getRow(u"sales", u"orders", u"p1", u"r1", makeRow);
      break;
    default:
      store::scanRows(u"sales", u"orders", filter.get(), makeRow);
      break;
  }
}

// The go-ahead from the test: a byte on standard input, or end of input.
bool waitForGoAhead() {
  pollfd input{STDIN_FILENO, POLLIN, 0};
  if (::poll(&input, 1, kGoAheadBoundMs) != 1) return false;
  char byte = 0;
  return ::read(STDIN_FILENO, &byte, 1) >= 0;
}

void runOperationForever(int which) {
  for (;;) runOperation(which);
}

[[noreturn]] void exitWith(void (*operation)(int)) {
  // The threads are never joined: exit() runs while they are inside the
  // library, which is the point. Their handles live on main's stack, which
  // exit() does not unwind, so no joinable std::thread is ever destroyed.
  std::vector<std::thread> operations;
  for (int i = 0; i < kOperationsInFlight; ++i) operations.emplace_back(operation, i);
  if (!waitForGoAhead()) std::_Exit(kNoGoAhead);
  std::exit(kExitedInFlight);
}

// The threads of this process, from /proc.
int threadCount() {
  int count = 0;
  if (DIR* tasks = ::opendir("/proc/self/task")) {
    while (const dirent* entry = ::readdir(tasks)) {
      if (entry->d_name[0] != '.') ++count;
    }
    ::closedir(tasks);
  }
  return count;
}

int sizePoolFirst() {
  try {
    crossplat::threadpool::initialize_with_threads(2);
  } catch (const std::exception&) {
    return kPoolAlreadyMade;  // something made the pool before the host could size it
  }
  if (!store::createNamespace(u"sales")) return kOperationFailed;
  // The default pool has 40 threads; the host's has 2, beside this thread and
  // the few that the resolver and the sanitizers may add.
  return threadCount() < kFewThreads ? kPoolSizedByHost : kPoolNotTheHosts;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return kUsage;
  vela::ILogManager::Set(std::make_shared<vela::NullLogManager>());
  const std::string base = argv[2];
  vela::VelaConfigManager::getInstance().setTablestoreURL(std::u16string(base.begin(), base.end()));
  if (std::strcmp(argv[1], "exit-in-flight") == 0) exitWith(runOperation);
  if (std::strcmp(argv[1], "exit-while-busy") == 0) exitWith(runOperationForever);
  if (std::strcmp(argv[1], "size-pool-first") == 0) return sizePoolFirst();
  return kUsage;
}
