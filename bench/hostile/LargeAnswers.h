// The attacks on answer memory and on the admin and traffic endpoints,
// measured from outside against a running server (the old build or this
// one, side by side in bench/hostile/run):
//
//   - hoard: connections that each ask for a large getRow answer and never
//     read it; the server's resident memory meanwhile;
//   - traffic: a traffic log of large exchanges listed once (bytes, time),
//     looped by a few clients while a probe asks small requests, and asked
//     by many clients that do not read;
//   - faults: fault rules with large bodies added until the server refuses,
//     then listed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <sys/types.h>

namespace vela {
namespace bench {

// Prints its figures; returns 0.
int hoardAnswers(uint16_t port, pid_t pid, std::size_t connections, std::size_t answerMib);
int attackTraffic(uint16_t port, pid_t pid);
int attackFaultRules(uint16_t port, pid_t pid, std::size_t rules);

}  // namespace bench
}  // namespace vela
