// Writes the table of the explorer's scale tests: partitions_store FILE N
// makes FILE a SQLite store whose table "scale"/"million" (owner "big")
// holds N partitions p0000000, p0000001, …: most of one row, and 25 spread
// through the table of more, so that the largest are known. Through the
// storage interface: a million partitions take seconds.
#include <cstdio>
#include <exception>
#include <string>

#include "PartitionFill.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s FILE PARTITIONS\n", argv[0]);
    return 2;
  }
  try {
    const int partitions = std::stoi(argv[2]);
    // Partition k * step holds k + 2 rows: the largest is the last of them.
    const int step = partitions / 25;
    const auto rowsOf = [step](int i) { return i % step == 0 ? i / step + 2 : 1; };
    vela::testing::fillPartitions(argv[1], {"big", "scale", "million", partitions, rowsOf});
  } catch (const std::exception& error) {
    std::fprintf(stderr, "partitions_store: %s\n", error.what());
    return 1;
  }
  return 0;
}
