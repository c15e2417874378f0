#pragma once
// Whether this build runs under ThreadSanitizer. Long single-threaded
// exactness sweeps skip themselves there: the race detector has nothing to
// watch in them, and the other lanes run them in full.

#if defined(__SANITIZE_THREAD__)
#define KES_UNDER_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define KES_UNDER_THREAD_SANITIZER 1
#endif
#endif

namespace testsupport {
#if defined(KES_UNDER_THREAD_SANITIZER)
constexpr bool kUnderThreadSanitizer = true;
#else
constexpr bool kUnderThreadSanitizer = false;
#endif
}  // namespace testsupport
