// The benchmarks of the library against raw cpprestsdk baselines. Scenarios
// B1 to B5 talk to a canned answer server in a child process, so that the
// process CPU time measured here is the client's alone; B6 measures the local
// service. Figures are ratios of runs side by side, never absolute limits:
// a missed target is reported, never a failure.
#include <benchmark/benchmark.h>
#include <pplx/threadpool.h>

#include <cstdio>
#include <fstream>
#include <stdexcept>

#include "BenchContext.h"
#include "ChildAnswerServer.h"
#include "Findings.h"
#include "HostSetup.h"
#include "Options.h"
#include "PairRunner.h"
#include "Scenarios.h"
#include "SmallOperations.h"
#include "WireCheck.h"
#include "Workload.h"

namespace {

using namespace vela::bench;

// Loopback addresses beside 127.0.0.1 for the answer server: enough for every
// phase of a full run to start on an unused one.
constexpr int kExtraAnswerAddresses = 255;

// The first calls of a process start cpprestsdk's pool and fill caches; no
// scenario should pay for them.
void warmUp(BenchContext& context) {
  const RawClient raw = context.freshPair();
  for (const SmallOperation& operation : smallOperations(raw)) {
    for (int i = 0; i < 20; ++i) {
      operation.library();
      operation.raw();
    }
  }
}

std::u16string wide(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

int run(int argc, char** argv) {
  const Options options = takeOptions(argc, argv);

  // Forked before anything starts a thread.
  const vela::testing::PathAnswers answers = cannedAnswers();
  const ChildAnswerServer answerServer(answers, options.answerThreads, kExtraAnswerAddresses);

  // This program is the host here, so it may size the pool; the library never does.
  if (options.poolThreads > 0) {
    crossplat::threadpool::initialize_with_threads(static_cast<size_t>(options.poolThreads));
  }
  const std::string address = "http://127.0.0.1:" + std::to_string(answerServer.port());
  installHost(wide(address));

  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    std::fputs(optionsHelp(), stderr);
    return 1;
  }

  int status = 0;
  if (options.wireCheck) {
    const std::vector<std::string> mismatches = compareWire(answers, wide(address));
    for (const std::string& mismatch : mismatches)
      std::printf("wire check: MISMATCH %s\n", mismatch.c_str());
    if (mismatches.empty()) std::printf("wire check: every baseline sends the library's bytes\n");
    // A baseline that sends other bytes measures something else: its figures are void.
    if (!mismatches.empty()) status = 2;
  }

  BenchContext context(answerServer.port(), answerServer.addressCount());
  context.poolLabel =
      options.poolThreads > 0 ? "pool of " + std::to_string(options.poolThreads) : "default pool";
  context.heapPasses = options.countHeap ? kHeapPasses : 0;
  context.phaseSeconds = options.phaseSeconds;
  context.phaseRounds = options.phaseRounds;
  context.serverProgram = options.serverProgram;
  context.cliProgram = options.cliProgram;
  context.smoke = options.smoke;

  registerSmallOperations(context);
  registerRowWrites(context);
  registerScans(context);
  registerConcurrency(context);
  registerService(context);
  registerClient(context);

  warmUp(context);
  benchmark::RunSpecifiedBenchmarks();
  // Stops B6's service now rather than at exit.
  benchmark::ClearRegisteredBenchmarks();
  benchmark::Shutdown();

  const std::string table = markdownTable(Findings::all());
  std::printf("\n%s", table.c_str());
  if (!options.reportPath.empty()) {
    std::ofstream report(options.reportPath);
    report << tabSeparated(Findings::all());
    if (!report) throw std::runtime_error("cannot write " + options.reportPath);
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "vela-bench: %s\n", error.what());
    return 1;
  }
}
