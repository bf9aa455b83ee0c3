/* zarvix: the camera library's C interface.
 *
 * This header is the only one a user of the library needs. It compiles as C and as C++.
 * Strings are UTF-8 (the Windows build took wide strings); every function that can fail
 * answers an HRESULT (0 = S_OK, negative = failure). No exception ever leaves the library.
 */
#ifndef ZARVIX_H
#define ZARVIX_H

#include <stddef.h>
#include <stdint.h>

#if defined(ZARVIX_BUILDING)
#define ZARVIX_API __attribute__((visibility("default")))
#else
#define ZARVIX_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The library's version text; the same constant pointer on every call, not to be freed. */
ZARVIX_API const char* Zarvix_Version(void);

#ifdef __cplusplus
}
#endif

#endif /* ZARVIX_H */
