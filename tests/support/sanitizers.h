#pragma once

// QUILL_ASAN is defined in a build with AddressSanitizer, whose runtime takes
// memory of its own and reads its options and threads from /proc.
#if defined(__SANITIZE_ADDRESS__)
#define QUILL_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUILL_ASAN 1
#endif
#endif
