// Whether this test program runs under AddressSanitizer, whichever
// compiler built it: gcc says so with __SANITIZE_ADDRESS__, clang through
// __has_feature. The sanitizer's allocator stands in for the C heap then.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define QUILLET_TEST_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUILLET_TEST_UNDER_ASAN 1
#endif
#endif

#if defined(QUILLET_TEST_UNDER_ASAN)
// The bytes the sanitizer's allocator has handed out and not had back.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif
