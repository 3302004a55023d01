// Shared helpers of the fuzz targets: stop with a message when an invariant fails.
#pragma once

#include <cstdio>
#include <cstdlib>

#define VN_FUZZ_CHECK(condition)                                                                   \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            std::fprintf(stderr, "%s:%d: invariant failed: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                          \
        }                                                                                          \
    } while (0)
