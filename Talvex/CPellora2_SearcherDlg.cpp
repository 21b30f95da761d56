/*
 * Builds and tears down the state of one export call. Each constructor copies the texts it is
 * given into strings of the object, so the caller's texts need not outlive construction, but keeps
 * out variables as bare pointers, which must stay valid while the object uses them. Joining the
 * COM apartment is the last step of every constructor, after the members are set.
 */
#include "Talvex/CPellora2_SearcherDlg.h"

#include "Platform/ComApartment.h"

// A key word names the registry key HKEY_CURRENT_USER\Software\<key word>\SNMP; an empty one
// would name a key with an empty component, which the registry refuses.
const std::u16string SNMPSettingsKeyWord = u"Veltrix";

namespace {

const char16_t* const DefaultCommunity = u"public";
const char16_t* const DefaultKeyName = u"Veltrix";

// A std::u16string must not be built from a null pointer, so null becomes an empty text.
std::u16string TextOf(const char16_t* text) { return text != nullptr ? std::u16string(text) : std::u16string(); }

// Null is tested before the first character is read. With the fallback "public", null and u"" both
// give "public", while u" " is kept as it is.
std::u16string TextOr(const char16_t* text, const char16_t* fallback)
{
    return (text == nullptr || *text == 0) ? std::u16string(fallback) : std::u16string(text);
}

// Every searcher initialises COM for its thread; nothing balances it.
void EnterApartment() { Platform::ComInitialize(Platform::ComApartmentMode::SingleThreaded); }

} // namespace

CPellora2_SearcherDlg::CPellora2_SearcherDlg(const char16_t* address_, char16_t** out, const char16_t* community_)
    : address(TextOf(address_)), wrapper(std::make_unique<VFWrapper>()), outDocument(out)
{
    if (community_ != nullptr) {
        community = community_;
    } else {
        // Copies the member, already made from address_, because address_ itself may be null.
        devicePath = address;
        community = DefaultCommunity;
    }
    EnterApartment();
}

CPellora2_SearcherDlg::CPellora2_SearcherDlg(char16_t** out, int mode, const char16_t* community_,
                                             DeviceCallback callback)
    : community(TextOr(community_, DefaultCommunity)), wrapper(std::make_unique<VFWrapper>()), outDocument(out),
      searchMode(mode)
{
    SetResultCallback(callback);
    EnterApartment();
}

// The bounds are kept as unchecked text; range still holds 0 and 0 after construction.
CPellora2_SearcherDlg::CPellora2_SearcherDlg(char16_t** out, const char16_t* startAddress_,
                                             const char16_t* endAddress_, const char16_t* community_,
                                             DeviceCallback callback)
    : startAddress(TextOf(startAddress_)), endAddress(TextOf(endAddress_)),
      community(TextOr(community_, DefaultCommunity)), wrapper(std::make_unique<VFWrapper>()), outDocument(out)
{
    SetResultCallback(callback);
    EnterApartment();
}

// Only the name of the community value is stored; community stays empty and outDocument null.
CPellora2_SearcherDlg::CPellora2_SearcherDlg(const char16_t* ipAddress, const char16_t* macAddress_,
                                             QueryCallback callback, std::uintptr_t, const char16_t* keyName_,
                                             const char16_t* communityValueName_)
    : communityValueName(TextOf(communityValueName_)), address(TextOf(ipAddress)),
      keyName(TextOr(keyName_, DefaultKeyName)), wrapper(std::make_unique<VFWrapper>()),
      macAddress(TextOf(macAddress_))
{
    SetQueryCallback(callback);
    EnterApartment();
}

// No wrapper is made in this form or the next, so wrapper stays null in both.
CPellora2_SearcherDlg::CPellora2_SearcherDlg(const char16_t* macAddress_, std::uintptr_t, const char16_t* keyName_,
                                             char16_t** outAddress_, int* outKind_)
    : keyName(TextOr(keyName_, DefaultKeyName)), macAddress(TextOf(macAddress_)), outAddress(outAddress_),
      outKind(outKind_)
{
    EnterApartment();
}

CPellora2_SearcherDlg::CPellora2_SearcherDlg(const char16_t* ipAddress, const char16_t* macAddress_,
                                             const char16_t* modelName, const char16_t* keyName_)
    : address(TextOf(ipAddress)), keyName(TextOr(keyName_, DefaultKeyName)), devicePath(TextOf(modelName)),
      macAddress(TextOf(macAddress_))
{
    EnterApartment();
}

// Members are destroyed in reverse order of declaration, which would delete collector before
// wrapper; the explicit resets turn that round. Resetting a null pointer does nothing.
CPellora2_SearcherDlg::~CPellora2_SearcherDlg()
{
    // The wrapper goes before the collector; the rows and texts follow as members.
    wrapper.reset();
    collector.reset();
}
