#pragma once

#include <cstdio>
#include <cstdlib>

// Stops the run, as a crash would, when something every input must keep does not hold.
inline void require(bool holds, const char* what) {
    if (holds)
        return;
    std::fprintf(stderr, "broken: %s\n", what);
    std::abort();
}
