#pragma once
// Whether this build runs under AddressSanitizer or ThreadSanitizer:
// QUILLON_ASAN and QUILLON_TSAN are 1 or 0. GCC says so with __SANITIZE_*__,
// clang only through __has_feature.
#if defined(__SANITIZE_ADDRESS__)
#define QUILLON_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUILLON_ASAN 1
#endif
#endif
#ifndef QUILLON_ASAN
#define QUILLON_ASAN 0
#endif

#if defined(__SANITIZE_THREAD__)
#define QUILLON_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define QUILLON_TSAN 1
#endif
#endif
#ifndef QUILLON_TSAN
#define QUILLON_TSAN 0
#endif
