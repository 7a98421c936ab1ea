// Ends a test program with its status. Under Wine an ordinary exit runs the Linux loader's
// finalisers, which now and then trip over a library that another Wine thread is still
// loading ("Inconsistency detected by ld.so: dl-fini.c") and turn a passed run into a crash;
// terminating the process itself, after flushing the output, takes Wine's immediate exit path
// instead. Elsewhere it is a plain exit.
#pragma once

#include <cstdio>
#include <cstdlib>

#ifdef _WIN32
#include <windows.h>
#endif

namespace lumivo::testing_support {

[[noreturn]] inline void EndProcess(int status) {
    std::fflush(nullptr);
#ifdef _WIN32
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(status));
#endif
    std::exit(status);
}

}  // namespace lumivo::testing_support
