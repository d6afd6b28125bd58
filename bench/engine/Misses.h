// What B7 says under its tables about each target it missed: the figures of
// the run and the cause, as found with perf and by experiment on this
// service (see docs/decisions/0007 for the design they refer to).
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace vela {
namespace bench {

struct B7Figures {
  unsigned ioThreads = 0;  // the service's I/O threads in this run
  unsigned processors = 0;
  double loadAverage = 0;  // the machine's, at the start of the run

  struct Write {
    int batch;
    double ratio, engineRatio, target;
  };
  std::vector<Write> writes;
  double sixteenWritersRatio = 0;

  double writerWithSixteenReaders = 0;  // its rows/s as a share of alone
  struct ReaderTail {
    int readers;
    double p99Ratio;
  };
  std::vector<ReaderTail> readersWithSixteenWriters;

  struct Scan {
    double rows, pageMs, ratio;
  };
  std::vector<Scan> scans;
  double engineScanRatio = 0;
  double engineScanPageMs = 0;

  struct Export {
    double rows, ratio, serviceMs, rawMs;
  };
  std::vector<Export> exports;

  // The table against the limits: the median ratios of the measures that
  // missed their targets (0: met or not run).
  double oneClientMissed = 0, sixteenClientsMissed = 0, scanMissed = 0, noMatchMissed = 0,
         writerMissed = 0, tailMissed = 0;
  std::pair<double, double> noMatchRange{0, 0};  // its ratio's range over the rounds
};

// A Markdown list, one item per missed target, or "" when all were met.
std::string explainMisses(const B7Figures& figures);

}  // namespace bench
}  // namespace vela
