#ifndef TALVEX_H
#define TALVEX_H
/*
 * The C interface of libtalvex: device search (SNMP broadcast, address ranges,
 * single addresses, USB) and device data (SNMP, HTTP, USB transfers).
 *
 * Texts crossing this interface are null-terminated UTF-16LE in char16_t units.
 *
 * Every block the library stores in an out argument is zeroed global memory that belongs to
 * the caller, who gives it back with FreeData or FreeDeviceList: a text block holds
 * 2 x length + 2 bytes (the text and its terminator), a binary block exactly the length
 * stored beside it.
 *
 * Any export answers TALVEX_INVALID_ARGUMENT (6) when an argument it needs is missing: a
 * required text null or empty, a reserved argument 0, an out pointer null, or body data
 * that its length does not describe. The data exports answer 6 in that case too, although 6
 * is not one of their DEVICEPROTOCOL_RESULT values. A text argument that no check names may
 * be null: it counts as empty.
 */

#include <stdint.h>

#ifndef __cplusplus
#include <uchar.h> /* char16_t */
#endif

#ifdef __cplusplus
extern "C" {
#endif

#define TALVEX_EXPORT __attribute__((visibility("default")))

/* Results of the exports. */
#define TALVEX_SUCCESS 0
#define TALVEX_INVALID_ARGUMENT 6       /* a required argument is missing; also an unknown block */
#define TALVEX_OUT_OF_MEMORY 14         /* SetSNMPCommunityName after an internal failure */
#define TALVEX_DATA_READ_FAILED 13      /* a read through the device data cache failed */
#define TALVEX_CACHE_UPDATE_FAILED 17   /* UpdateCache could not update the address cache */
#define TALVEX_COM_UNEXPECTED ((int)0x8000FFFF) /* the firewall exports after an internal failure */

/* The results of the SNMP, HTTP and USB data exports. */
typedef enum DEVICEPROTOCOL_RESULT {
    DEVICEPROTOCOL_SUCCESS = 0,
    DEVICEPROTOCOL_FAILED = 1,         /* failure without a time-out */
    DEVICEPROTOCOL_TIMEOUT = 2,        /* time-out, or the device is off line */
    DEVICEPROTOCOL_INVALID_DATA = 3    /* the device answered without a usable value */
} DEVICEPROTOCOL_RESULT;

/* The query of the data-cache reads, passed by value. */
typedef struct DeviceDataQuery {
    int keyKind;              /* 0 serial number, 1 MAC address, 2 model, 3 port name */
    const char16_t* keyText;  /* null counts as empty */
    int mode;                 /* 0 cache when valid, else device; 1 device, then cache; 2 cache; 3 device */
    int policy;               /* how a cached item is validated */
} DeviceDataQuery;

/* The network settings of the network data-cache reads, passed by value. */
typedef struct NetworkReadSettings {
    const char16_t* community; /* null or empty: none */
    uint32_t timeoutMs;        /* 0 means 5000 */
    uint32_t retries;
    uint32_t cacheLifetimeDays; /* 0 means 5 */
} NetworkReadSettings;

/* The settings of the USB data-cache reads, passed by value. */
typedef struct USBReadSettings {
    uint32_t timeoutMs;         /* 0 means 5000 */
    uint32_t cacheLifetimeDays; /* 0 means 5 */
} USBReadSettings;

/* One USB control request, passed by value. */
typedef struct USBCONTROL_INFO {
    uint16_t requestType; /* 0xC1 vendor request or 0xA1 class request, device to host, interface */
    uint16_t request;     /* only the low 8 bits are sent */
    uint16_t value;
    uint16_t index;
} USBCONTROL_INFO;

/* One bulk command exchange, passed by value. */
typedef struct USBBULK_INFO {
    unsigned char firstCommand[256];
    int32_t firstCommandLength;  /* 4 to 256 */
    unsigned char secondCommand[256];
    int32_t secondCommandLength; /* 0 to 256 */
} USBBULK_INFO;

/* Called with each device document during a search; its answer steers the search. */
typedef int (*DeviceCallback)(const char16_t* document);

/* Called once per address query with its outcome and two text blocks (null when empty), which
 * the callee frees with FreeData. */
typedef void (*QueryCallback)(int* code, int* status, void** addressBlock, void** macBlock);

/* Blocks. */
TALVEX_EXPORT int FreeData(void** block);
TALVEX_EXPORT int FreeDeviceList(void** block);

/* Firewall exceptions. */
TALVEX_EXPORT int AddFirewallException(const char16_t* applicationPath, const char16_t* name);
TALVEX_EXPORT int RemoveFirewallException(const char16_t* applicationPath, const char16_t* name);

/* One device. */
TALVEX_EXPORT int GetDeviceInformation(const char16_t* address, char16_t** out, const char16_t* community);
TALVEX_EXPORT int IsOnlineDevice(const char16_t* address, const char16_t* community, int* online);
TALVEX_EXPORT int GetLocalDeviceInformation(const char16_t* devicePath, uintptr_t unused, char16_t** out);
TALVEX_EXPORT int GetLocalDeviceInfoForDevicePath(const char16_t* devicePath, char16_t** out);

/* Searches. */
TALVEX_EXPORT int GetConnectedDevicesByAutomaticSearch(char16_t** out, int mode, const char16_t* community,
                                                       DeviceCallback callback);
TALVEX_EXPORT int GetConnectedDevicesByIPRangeSearch(char16_t** out, const char16_t* startAddress,
                                                     const char16_t* endAddress, const char16_t* community,
                                                     DeviceCallback callback);

/* Address queries and the address cache. */
TALVEX_EXPORT int QueryDeviceAddress(const char16_t* ipAddress, const char16_t* macAddress, QueryCallback callback,
                                     uintptr_t reserved, const char16_t* keyName);
TALVEX_EXPORT int QueryDeviceAddressSync(const char16_t* ipAddress, const char16_t* macAddress,
                                         QueryCallback callback, uintptr_t reserved, const char16_t* keyName);
TALVEX_EXPORT int GetIPAddressFromCache(const char16_t* macAddress, uintptr_t reserved, const char16_t* keyName,
                                        char16_t** outAddress, int* outKind);
TALVEX_EXPORT int UpdateCache(const char16_t* ipAddress, const char16_t* macAddress, const char16_t* modelName,
                              const char16_t* keyName);

/* Device data through the data cache. */
TALVEX_EXPORT int GetStringDataviaUSB(int itemType, const char16_t* portName, DeviceDataQuery query,
                                      const char16_t* applicationFolder, USBReadSettings settings, char16_t** out);
TALVEX_EXPORT int GetBinaryDataviaUSB(int itemType, const char16_t* portName, DeviceDataQuery query,
                                      const char16_t* applicationFolder, USBReadSettings settings, void** out,
                                      int* length);
TALVEX_EXPORT int GetStringDataviaNetwork(int itemType, const char16_t* host, DeviceDataQuery query,
                                          const char16_t* applicationName, NetworkReadSettings settings,
                                          char16_t** out);
TALVEX_EXPORT int GetBinaryDataviaNetwork(int itemType, const char16_t* host, DeviceDataQuery query,
                                          const char16_t* applicationName, NetworkReadSettings settings, void** out,
                                          int* length);

/* SNMP. */
TALVEX_EXPORT int SetSNMPCommunityName(const char16_t* community, const char16_t* keyName);
TALVEX_EXPORT int GetSNMPValueInt(const char16_t* host, const char16_t* oid, const char16_t* community, int timeoutMs,
                                  int retries, int* value);
TALVEX_EXPORT int GetSNMPValueString(const char16_t* host, const char16_t* oid, const char16_t* community,
                                     int timeoutMs, int retries, char16_t** out);
TALVEX_EXPORT int GetSNMPValueBinary(const char16_t* host, const char16_t* oid, const char16_t* community,
                                     int timeoutMs, int retries, void** out, int* length);
TALVEX_EXPORT int GetSNMPNextValueInt(const char16_t* host, const char16_t* oid, const char16_t* community,
                                      int timeoutMs, int retries, int* value);
TALVEX_EXPORT int GetSNMPNextValueString(const char16_t* host, const char16_t* oid, const char16_t* community,
                                         int timeoutMs, int retries, char16_t** out);
TALVEX_EXPORT int GetSNMPNextValueBinary(const char16_t* host, const char16_t* oid, const char16_t* community,
                                         int timeoutMs, int retries, void** out, int* length);

/* HTTP; mode 1 selects HTTPS, any other value HTTP. */
TALVEX_EXPORT int GetHTTPStringData(const char16_t* host, const char16_t* path, char16_t** out);
TALVEX_EXPORT int GetHTTPBinaryData(const char16_t* host, const char16_t* path, void** out, int* length);
TALVEX_EXPORT int SetHTTPData(const char16_t* host, const char16_t* path, const char16_t* headerText, int mode,
                              const char* data, int dataLength, void** out, int* outLength);
TALVEX_EXPORT int SetHTTPDataWithAuth(const char16_t* host, const char16_t* path, const char16_t* headerText,
                                      int mode, const char* data, int dataLength, const char16_t* userName,
                                      const char16_t* password, void** out, int* outLength);
TALVEX_EXPORT int GetHTTPMode(const char16_t* host, const char16_t* path, int* mode);

/* USB; bulkType 1 selects the one-command exchange, any other value the two-command one. */
TALVEX_EXPORT int GetUSBControlData(const char16_t* devicePath, USBCONTROL_INFO request, int timeoutMs, void** out,
                                    unsigned int* length);
TALVEX_EXPORT int GetUSBBulkData(const char16_t* devicePath, int bulkType, USBBULK_INFO request, int timeoutMs,
                                 void** out, int* length);

#ifdef __cplusplus
}
#endif

#endif /* TALVEX_H */
