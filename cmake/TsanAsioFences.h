// Force-included first into every translation unit of the ThreadSanitizer
// build (see the top CMakeLists.txt). GCC warns (-Wtsan) that the sanitizer
// does not model std::atomic_thread_fence, which Boost.Asio's fenced blocks
// use; nothing of ours can change that. The warning is silenced for that one
// Boost header, included here for the first time, and stays an error
// everywhere else.
#pragma once
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wtsan"
#include <boost/asio/detail/fenced_block.hpp>
#pragma GCC diagnostic pop
#endif
