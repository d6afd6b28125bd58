// Units of one instance on one table take turns. Every unit that writes a
// table's rows writes its table object, so two such units at once always
// end with one refused at its lock and run again (an abort and a back-off
// each time): sixteen writers on one table spent most of their ops on
// aborts. A unit's attempt holds its first table's turn from its first read
// of the table object to the end of its commit; a later table of the same
// unit is taken only if free (so that a waiter never holds a turn and turns
// never deadlock). Units of other instances still meet at the lock, as
// before; this only keeps one instance from racing itself.
#pragma once

#include <array>
#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

namespace vela {
namespace server {
namespace rados {

class TableTurns {
 public:
  // The turns one attempt of a unit holds; released when it ends.
  class Held {
   public:
    explicit Held(TableTurns& turns) : turns_(turns) {}
    // Called with each object the attempt reads first: a table object
    // takes its table's turn.
    void reading(const std::string& object);

   private:
    TableTurns& turns_;
    std::vector<std::size_t> stripes_;
    std::vector<std::unique_lock<std::mutex>> locks_;
  };

  // "vela.table.<id>" itself (not an index shard or a partition of it).
  static bool isTableObject(const std::string& object);

 private:
  // Tables share a turn only when they hash to one stripe.
  std::array<std::mutex, 1024> stripes_;
};

}  // namespace rados
}  // namespace server
}  // namespace vela
