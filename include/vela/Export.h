// The one export macro of the library. The shared library is built with hidden
// visibility; only what is marked VELA_API is reachable from a host.
#pragma once

#if defined(_WIN32)
#if defined(VELA_BUILDING_LIBRARY)
#define VELA_API __declspec(dllexport)
#else
#define VELA_API __declspec(dllimport)
#endif
#else
#define VELA_API __attribute__((visibility("default")))
#endif
