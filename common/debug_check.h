// LUMIVO_DCHECK(condition): a check of an invariant the code relies on. In the sanitizer build
// and in Debug builds a false condition prints where it failed and stops the program; in the
// release build the condition is compiled (so it stays correct code) but never evaluated and
// costs nothing. Never put work with side effects into the condition.
#pragma once

#if defined(LUMIVO_DCHECKS) || !defined(NDEBUG)
#define LUMIVO_DCHECK_IS_ON 1
#else
#define LUMIVO_DCHECK_IS_ON 0
#endif

namespace lumivo {

// Prints "LUMIVO_DCHECK failed: CONDITION at FILE:LINE" to standard error and aborts.
[[noreturn]] void DcheckFailed(const char* condition, const char* file, int line);

}  // namespace lumivo

#if LUMIVO_DCHECK_IS_ON
#define LUMIVO_DCHECK(condition) \
    ((condition) ? static_cast<void>(0) : ::lumivo::DcheckFailed(#condition, __FILE__, __LINE__))
#else
#define LUMIVO_DCHECK(condition) static_cast<void>(sizeof(!(condition)))
#endif
