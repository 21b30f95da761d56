/* The port monitor library libqxdevm64.so over the Linux usblp driver: one port lock per
 * process, one open printer per process found by the model name of its IEEE 1284 identifier,
 * and bulk reads and writes with a time-out. Every function answers non-zero for success. */
#ifndef QXDEVM_H
#define QXDEVM_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define QXDEVM_EXPORT __attribute__((visibility("default")))

/* Takes the port lock; waits up to 5 s while another thread holds it, then answers 0. */
QXDEVM_EXPORT int PortAcquire(uint8_t port);
/* Gives the port lock back; 0 when it was not held. */
QXDEVM_EXPORT int PortRelease(uint8_t port);
/* Opens the usblp node whose interface's ieee1284_id has the MDL field model (of two of one
 * model, the lowest minor). 0 when none matches, the node does not open or a device is open. */
QXDEVM_EXPORT int DeviceOpen(uint32_t mode, uint32_t kind, uint16_t a, uint16_t b, const char* model);
/* Closes the open device; 0 when none is open. */
QXDEVM_EXPORT int DeviceClose(uint32_t mode);
/* Moves what arrives or leaves within the time-out; *count the bytes moved. 0 when nothing
 * moved (a transfer of 0 bytes succeeds) or no device is open. */
QXDEVM_EXPORT int DeviceRead(void* buffer, uint32_t length, uint32_t* count);
QXDEVM_EXPORT int DeviceWrite(const void* buffer, uint32_t length, uint32_t* count);
/* The time-out of the following reads and writes, in milliseconds. */
QXDEVM_EXPORT int SetDeviceTimeout(uint32_t timeoutMs);

/* Tests only: the sysfs folder of the USB devices (default /sys/bus/usb/devices) and the dev
 * folder whose usb/lpN are the nodes (default /dev); null keeps a root. */
QXDEVM_EXPORT void QxdevmSetRootsForTesting(const char* sysfsRoot, const char* devRoot);

#ifdef __cplusplus
}
#endif

#endif /* QXDEVM_H */
