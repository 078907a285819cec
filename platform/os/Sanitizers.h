// Whether this build runs under AddressSanitizer, as GCC says it
// (__SANITIZE_ADDRESS__) and as clang does (__has_feature): the one test
// behind the fiber switches announced to it and the small blocks the memory
// layer keeps none of, so that a freed one stays poisoned.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define Q7_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define Q7_ADDRESS_SANITIZER 1
#endif
#endif
