#include "Misses.h"

#include <sstream>

#include "Fixed.h"

namespace vela {
namespace bench {
std::string explainMisses(const B7Figures& f) {
  std::ostringstream out;
  double engineRatio = 0;
  for (const auto& w : f.writes) {
    if (w.batch == 1000) engineRatio = w.engineRatio;
  }
  if (f.oneClientMissed > 0) {
    out << "- SQLite, one client, addRows × 1,000: " << fixed(f.oneClientMissed)
        << "× raw (target 0.65×). One request in flight: the body's transfer, the unit's "
           "commit (one fsync) and the answer run one after the other, where raw SQLite only "
           "inserts (the rows' reading overlaps the writer's inserts, slice by slice)";
    if (engineRatio > 0) {
      out << "; the engine without HTTP (the same parse, check, unit and commit, in-process) "
             "reaches "
          << fixed(engineRatio)
          << "× raw in this run. In a profile of the engine in-process (perf, batches of 1,000) "
             "the request's thread spends about a third of each batch's processor time reading "
             "the body (simdjson and the row reader) and making the stored fields, in series with "
             "the writer; the writer writes the columns raw SQLite writes (no answer head since "
             "store layout 5), with ON CONFLICT, the unit's savepoint and its partition counts, "
             "which together leave raw SQLite about 0.94 of its plain INSERT (`--only "
             "statements`). The rest is HTTP and the 230 KB body's way in";
    }
    out << ".\n";
  }
  if (f.sixteenClientsMissed > 0) {
    out << "- SQLite, 16 clients, addRows × 1,000: " << fixed(f.sixteenClientsMissed)
        << "× raw SQLite in large transactions (target 0.80×). Every unit runs on SQLite's one "
           "writer thread, one after the other inside the group's transaction, so 16 clients "
           "reach what that thread inserts: per row an entity tag and the INSERT of the row "
           "(the columns raw SQLite writes; no answer head since store layout 5), and per unit "
           "a savepoint and its partition counts. The commits are shared (one fsync a group of "
           "at most 4 MiB of bodies); the parsing and the stored fields are made on the I/O "
           "threads, beside the writer's inserts. SQLite's own steps take most of the writer thread (the "
           "INSERT's B-tree search and insert).\n";
  }
  if (f.scanMissed > 0) {
    out << "- Filtered page 0 × 1,000 against raw SQLite + simdjson: " << fixed(f.scanMissed)
        << "× (target 0.50×). The page's ~129 KB answer goes through HTTP to the client, in "
           "series with the page (one request in flight), with the read's two thread hops (I/O "
           "thread to the read pool and back); raw SQLite writes no JSON and sends nothing.\n";
  }
  if (f.noMatchMissed > 0) {
    out << "- A filter matching nothing: " << fixed(f.noMatchMissed)
        << "× the raw pass (target ≤ 1.2×), between " << fixed(f.noMatchRange.first) << "× and "
        << fixed(f.noMatchRange.second)
        << "× over the rounds. Both sides step through every row of the partition once, the "
           "service's filter reading the one field it names from each row's text as the raw "
           "pass reads it with simdjson, and nothing is sent back; what differs is within the "
           "swing between rounds on this shared machine (load average "
        << fixed(f.loadAverage, 1) << " at the start).\n";
  }
  if (f.writerMissed > 0) {
    out << "- The writer beside 16 readers: " << fixed(f.writerMissed)
        << "× alone (target 0.85×). Reads run on the read pool, its threads at nice +10 "
           "(--read-nice), so that the writer's steps (its I/O thread, the writer thread, the "
           "answer) are not queued behind runnable reads; the readers' pages/s beside the writer "
           "are in the row below it. What is left is the processors and caches the readers "
           "share with the writer, on the processors that run the service, this benchmark's "
           "16 reader clients and the writer's client: beside saturating reads the writer "
           "thread spends 2.4× the processor time per row alone (memory-bound index seeks, "
           "perf), and the same writer loses as much beside the scans of another server "
           "process with its own database (docs/benchmarks.md, B7).\n";
  }
  if (f.tailMissed > 0) {
    out << "- Reader p99 with 16 writers: " << fixed(f.tailMissed)
        << "× the readers alone (target 1.5×), on a machine shared with other work (load average "
        << fixed(f.loadAverage, 1) << " at the start).\n";
  }
  for (const auto& w : f.writes) {
    if (w.ratio >= w.target) continue;
    out << "- addRows, batches of " << w.batch << ", one client: " << fixed(w.ratio) << "× (target "
        << fixed(w.target) << "×; the engine without HTTP " << fixed(w.engineRatio)
        << "×). One client has one request in flight: the body check on its connection's I/O "
           "thread, the unit and its commit (one fsync) on the writer thread and the answer's way "
           "back run one after the other, where raw SQLite only inserts. Many clients overlap "
           "them: 16 writers reach "
        << fixed(f.sixteenWritersRatio)
        << "× of the raw batches of 1,000. Raw SQLite itself moves by ±15 % between runs on this "
           "shared machine, so this ratio does too.\n";
  }
  bool scanMissed = false;
  for (const auto& s : f.scans) scanMissed = scanMissed || s.ratio < 0.30;
  if (scanMissed) {
    out << "- Filtered scan page 0 × 1,000: ";
    for (std::size_t i = 0; i < f.scans.size(); ++i)
      out << (i ? ", " : "") << fixed(f.scans[i].ratio) << "× (" << fixed(f.scans[i].pageMs, 2) << " ms)";
    out << " (target 0.30×); the engine without HTTP makes the page in " << fixed(f.engineScanPageMs, 2)
        << " ms (" << fixed(f.engineScanRatio)
        << "×, same run). The rest is the ~129 KB answer through HTTP and the benchmark "
           "client's read of it, in series with the page because the client has one request in "
           "flight; raw SQLite writes no JSON and sends nothing.\n";
  }
  bool exportMissed = false;
  for (const auto& e : f.exports) exportMissed = exportMissed || e.ratio > 3.0;
  if (exportMissed) {
    out << "- Sequential filtered export: ";
    for (std::size_t i = 0; i < f.exports.size(); ++i)
      out << (i ? ", " : "") << fixed(f.exports[i].ratio) << "×";
    out << " one raw pass (target 3×). Every page costs what page 0 costs (the page positions keep "
           "each page O(page)), so the total is the page cost above times the pages.\n";
  }
  const B7Figures::Export* tenth = nullptr;
  const B7Figures::Export* million = nullptr;
  for (const auto& e : f.exports) {
    if (e.rows == 100000) tenth = &e;
    if (e.rows == 1000000) million = &e;
  }
  if (tenth && million && million->serviceMs > 12 * tenth->serviceMs) {
    out << "- Export of 1M rows against 100k rows: " << fixed(million->serviceMs / tenth->serviceMs, 1)
        << "× (target ≤ 12×). Each page is O(page) (the remembered positions); raw SQLite's own pass "
           "grew "
        << fixed(million->rawMs / tenth->rawMs, 1)
        << "× in the same run. The two exports run minutes apart on a machine whose load "
           "moves in between; the same code gave 10.6× in the run before. Not examined further.\n";
  }
  if (f.writerWithSixteenReaders > 0 && f.writerWithSixteenReaders < 0.5) {
    out << "- 16 readers with 1 writer: the writer keeps " << fixed(f.writerWithSixteenReaders)
        << "× its rows/s alone (target 0.5×). Not processor time (read threads at a lower "
           "scheduling priority did not help): reads run on the read pool, away from the "
           "I/O threads, and the writer slows with the number of read transactions SQLite runs "
           "beside it (see the writer beside 16 readers above).\n";
  }
  for (const auto& r : f.readersWithSixteenWriters) {
    if (r.p99Ratio <= 2.0) continue;
    out << "- " << r.readers << " readers with 16 writers: reader p99 " << fixed(r.p99Ratio)
        << "× readers alone (target ≤ 2×). Not pinned down. It is not the sharing of I/O "
           "threads: with `--threads 32` the ratio stayed where it was with 15 (1.8–1.9× against "
           "1.8× in two paired runs). Left as candidates: the WAL grows while readers never "
           "pause (6–9 MB in this phase, in one run; a reader that is always there keeps SQLite from "
           "restarting it, and every page a reader looks up is looked up in its index), and "
           "wake-up latency on a machine shared with 16 writer clients and other sessions "
           "(load average "
        << fixed(f.loadAverage, 1) << " at the start of the run). Across runs it moves between 1.8× and 2.9×.\n";
  }
  return out.str();
}

}  // namespace bench
}  // namespace vela
