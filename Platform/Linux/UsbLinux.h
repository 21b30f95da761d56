#pragma once
// The host's USB service over Linux: the sysfs tree of the USB bus (default
// /sys/bus/usb/devices), the usblp driver's nodes (<dev>/usb/lpN) for identifiers and bulk
// transfers, and usbfs (<dev>/bus/usb/BBB/DDD) for vendor control requests.
//
// What the tree becomes:
//   - one host controller per root hub usbN; its service is the driver of the root hub's parent
//     device (e.g. xhci_hcd); its root hub is the hub named usbN;
//   - a hub has maxchild ports; port p of usbN holds the device N-p, port p of hub H holds H.p;
//     the port's descriptor is the first 18 bytes of the device's descriptors attribute, and the
//     device is a hub when its bDeviceClass is 9; only the extended connection control exists;
//   - string index 0 answers the language table {0x0409}; another index the serial, product or
//     manufacturer attribute whose descriptor index it equals (the language is not looked at);
//   - every device and interface is a device node: a device's instance id and driver key are its
//     sysfs name; an interface's parent is its device;
//   - a printing interface is an interface of class 7, subclass 1, protocol 1 to 3 (what usblp
//     binds), listed by bus, port path and interface; its registry values are "Base Name" "USB"
//     and "Port Number" N + 1 for usblp's node lpN, and neither without a node.
// Paths are looked up in a fresh enumeration at every open, so only the service's own paths
// open anything.

#include <string>

#include "Platform/Usb.h"

namespace Platform::Usb {

// The ioctl call the service makes (the host's ::ioctl unless a test gives a scripted one).
using IoctlFunction = int (*)(int fd, unsigned long request, void* argument);

// The usblp driver's identifier control: the reply begins with the identifier's two-byte
// big-endian length.
unsigned long LpGetDeviceIdRequest(unsigned length) noexcept;

// The Windows number of an errno value: ENOENT, ENODEV, ENXIO 2; EACCES, EPERM 5; EPIPE 23; EIO,
// EPROTO 31; EBUSY 170 (a transfer; an open answers 5); ETIMEDOUT 1460; any other 1.
std::uint32_t ErrorFromErrno(int error) noexcept;

class LinuxService;

// Makes the host's service with its two roots and its ioctl function (null: the host's).
// Delete it with DestroyLinuxService.
LinuxService* CreateLinuxService(const std::string& sysfsRoot = "/sys/bus/usb/devices",
                                 const std::string& devRoot = "/dev", IoctlFunction ioctl = nullptr);
void DestroyLinuxService(LinuxService* service) noexcept;
// The service as the layer's interface.
Service& AsService(LinuxService& service) noexcept;

} // namespace Platform::Usb
