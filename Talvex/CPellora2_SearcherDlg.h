#pragma once
// The object that each searcher export builds for one call: the export's arguments, the
// caller's out variables and callbacks, the wrapper over discovery and SNMP, the collector of
// the current search, the rows collected and the flags with which the export's thread and the
// worker threads follow a search. It also writes the result documents.

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <string>

#include "Cmn/Common/IVNetForEachFunctor.h"
#include "Platform/XmlDocument.h"
#include "Talvex/DeviceListEntry.h"
#include "Talvex/VFWrapper.h"
#include "include/talvex.h"

namespace Platform {
class NamedMutex;
}

// The key word with which the searches open the stored SNMP settings.
extern const std::u16string SNMPSettingsKeyWord;

// The address cursor of an IP-range search.
struct IPRangeCursor {
    std::uint32_t next = 0;
    std::uint32_t last = 0;
};

class CPellora2_SearcherDlg {
public:
    // GetDeviceInformation, IsOnlineDevice and the local look-ups. A null community searches
    // with "public" and records the address as the device path too; an empty one stays empty.
    CPellora2_SearcherDlg(const char16_t* address, char16_t** out, const char16_t* community);
    // GetConnectedDevicesByAutomaticSearch; a null or empty community becomes "public".
    CPellora2_SearcherDlg(char16_t** out, int mode, const char16_t* community, DeviceCallback callback);
    // GetConnectedDevicesByIPRangeSearch; a null or empty community becomes "public".
    CPellora2_SearcherDlg(char16_t** out, const char16_t* startAddress, const char16_t* endAddress,
                          const char16_t* community, DeviceCallback callback);
    // The address queries; a null or empty key name becomes "Veltrix". reserved is not read.
    CPellora2_SearcherDlg(const char16_t* ipAddress, const char16_t* macAddress, QueryCallback callback,
                          std::uintptr_t reserved, const char16_t* keyName, const char16_t* communityValueName);
    // GetIPAddressFromCache; a null or empty key name becomes "Veltrix". reserved is not read.
    CPellora2_SearcherDlg(const char16_t* macAddress, std::uintptr_t reserved, const char16_t* keyName,
                          char16_t** outAddress, int* outKind);
    // UpdateCache (the model name is kept as devicePath); a null or empty key name becomes "Veltrix".
    CPellora2_SearcherDlg(const char16_t* ipAddress, const char16_t* macAddress, const char16_t* modelName,
                          const char16_t* keyName);

    // Deletes the wrapper, then the collector, then the rows and texts. The last per-device
    // document of a search is not freed.
    virtual ~CPellora2_SearcherDlg();
    CPellora2_SearcherDlg(const CPellora2_SearcherDlg&) = delete;
    CPellora2_SearcherDlg& operator=(const CPellora2_SearcherDlg&) = delete;

    void SetResultCallback(DeviceCallback callback) noexcept { deviceCallback = callback; }
    void SetQueryCallback(QueryCallback callback) noexcept { queryCallback = callback; }

    // Writes the "devicelist" document of the rows into *outDocument. A block found there is
    // freed first (a block the library did not make is left as it is). False, with *outDocument
    // untouched, when no document or block can be made.
    bool WriteDeviceListXml(const std::list<DeviceListEntry>& rows);
    // Writes the one-"device" document of a row into a new block stored in *variable, without
    // freeing what the variable held. False, with *variable untouched, when no document or block
    // can be made.
    bool WriteDeviceXml(const DeviceListEntry& row, void** variable);
    // Appends an element with one text child to parent, and parent to grandparent when one is
    // given (a parent that already is its last child stays).
    void AppendTextElement(Platform::XmlDocument& document, const Platform::XmlNode* grandparent,
                           Platform::XmlNode parent, std::u16string_view name, std::u16string_view text);

    std::u16string communityValueName;
    std::u16string address;
    std::u16string keyName;
    std::u16string devicePath;
    int result = 0;
    std::u16string startAddress;
    std::u16string endAddress;
    std::atomic<bool> searchDone{false};
    DeviceCallback deviceCallback = nullptr;
    std::u16string community;
    void* deviceDocument = nullptr;
    std::unique_ptr<VFWrapper> wrapper;
    std::unique_ptr<VeltrixFramework::DiscoverySDK::IVNetForEachFunctor> collector;
    char16_t** outDocument = nullptr;
    int searchMode = 0;
    QueryCallback queryCallback = nullptr;
    std::atomic<std::uint32_t> queryPending{0};
    std::atomic<std::uint32_t> searchRunning{0};
    std::u16string macAddress;
    void* queryAddressBlock = nullptr;
    void* queryMacBlock = nullptr;
    char16_t** outAddress = nullptr;
    int* outKind = nullptr;
    std::atomic<bool> rangeFinished{false};
    Platform::NamedMutex* resultMutex = nullptr;
    Platform::NamedMutex* rangeMutex = nullptr;
    IPRangeCursor range;
    std::list<DeviceListEntry> devices;

private:
    void AppendDeviceChildren(Platform::XmlDocument& document, const Platform::XmlNode* grandparent,
                              Platform::XmlNode device, const DeviceListEntry& row);
};
