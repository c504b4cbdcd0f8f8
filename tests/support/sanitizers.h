// Whether the test is built with AddressSanitizer, whose frames are larger
// and whose shadow memory takes address space: tests of stack depth and of
// address-space limits measure the library only without it.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define BMPTRACE_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define BMPTRACE_ADDRESS_SANITIZER 1
#endif
#endif
