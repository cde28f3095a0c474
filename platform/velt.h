/*
 * Environment library of the device platform.  On the device a closed
 * library provides it; platform/host holds the host stand-in.
 */
#ifndef VELT_H
#define VELT_H

#if defined(__GNUC__)
#define VELT_API __attribute__((visibility("default")))
#else
#define VELT_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The user interface language as a short lower-case code such as "pl", or
 * null when unset.  The text belongs to the library. */
VELT_API const char *velt_language(void);

#ifdef __cplusplus
}
#endif

#endif
