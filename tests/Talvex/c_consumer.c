/* A C11 application of the library: it includes the public header as it stands, links
 * libtalvex.so and prints the size of each record passed by value and the offset and size of
 * each of its fields, one line each ("RECORD size N", "RECORD.FIELD offset N size N"), for the
 * ctypes test to hold its own records against. */
#include <stddef.h>
#include <stdio.h>

#include <talvex.h>

#define RECORD(type) printf("%s size %zu\n", #type, sizeof(type))
#define FIELD(type, field) \
    printf("%s.%s offset %zu size %zu\n", #type, #field, offsetof(type, field), sizeof(((type*)0)->field))

int main(void)
{
    RECORD(DeviceDataQuery);
    FIELD(DeviceDataQuery, keyKind);
    FIELD(DeviceDataQuery, keyText);
    FIELD(DeviceDataQuery, mode);
    FIELD(DeviceDataQuery, policy);
    RECORD(NetworkReadSettings);
    FIELD(NetworkReadSettings, community);
    FIELD(NetworkReadSettings, timeoutMs);
    FIELD(NetworkReadSettings, retries);
    FIELD(NetworkReadSettings, cacheLifetimeDays);
    RECORD(USBReadSettings);
    FIELD(USBReadSettings, timeoutMs);
    FIELD(USBReadSettings, cacheLifetimeDays);
    RECORD(USBCONTROL_INFO);
    FIELD(USBCONTROL_INFO, requestType);
    FIELD(USBCONTROL_INFO, request);
    FIELD(USBCONTROL_INFO, value);
    FIELD(USBCONTROL_INFO, index);
    RECORD(USBBULK_INFO);
    FIELD(USBBULK_INFO, firstCommand);
    FIELD(USBBULK_INFO, firstCommandLength);
    FIELD(USBBULK_INFO, secondCommand);
    FIELD(USBBULK_INFO, secondCommandLength);

    /* Linked for real: a call that needs nothing but the library. */
    return FreeData(NULL) == TALVEX_INVALID_ARGUMENT ? 0 : 1;
}
