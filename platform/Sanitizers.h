#pragma once

// Which sanitizer this build runs under, told the same way by GCC (which
// defines __SANITIZE_ADDRESS__ and __SANITIZE_THREAD__) and by Clang (which
// answers __has_feature).
#if defined(__SANITIZE_ADDRESS__)
#define PELORIN_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PELORIN_ADDRESS_SANITIZER 1
#endif
#endif

#if defined(__SANITIZE_THREAD__)
#define PELORIN_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define PELORIN_THREAD_SANITIZER 1
#endif
#endif
