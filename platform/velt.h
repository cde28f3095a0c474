/**
 * @defgroup velt velt: platform environment
 * @brief The device's user interface language.
 *
 * On the device a closed library provides it; platform/host holds the host
 * stand-in.
 * @{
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

/**
 * @brief The user interface language.
 * @return A short lower-case code such as "pl", a text of the library that
 *         the caller neither changes nor releases; null when unset.
 */
VELT_API const char *velt_language(void);

#ifdef __cplusplus
}
#endif

/** @} */

#endif
