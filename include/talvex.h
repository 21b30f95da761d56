#ifndef TALVEX_H
#define TALVEX_H
/*
 * The C interface of libtalvex: device search (SNMP broadcast, address ranges,
 * single addresses, USB) and device data (SNMP, HTTP, USB transfers).
 *
 * Texts crossing this interface are UTF-16LE, in 16-bit units.
 */

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define TALVEX_EXPORT __attribute__((visibility("default")))

#ifdef __cplusplus
}
#endif

#endif /* TALVEX_H */
