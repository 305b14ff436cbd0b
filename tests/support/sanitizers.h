// Whether the tests run under AddressSanitizer or ThreadSanitizer, whose
// allocator and shadow memory replace the C library's.
#pragma once

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif
