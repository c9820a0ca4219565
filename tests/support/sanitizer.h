// Whether this build runs under AddressSanitizer, which reserves far more
// address space than a limited child has and aborts on a failed allocation
// instead of throwing: tests of running out of memory skip there, and
// tests that run the binary thousands of times run a shorter feed.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define KORVEL_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KORVEL_ASAN 1
#endif
#endif
