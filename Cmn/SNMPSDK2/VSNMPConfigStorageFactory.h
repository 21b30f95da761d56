#pragma once
// Builds the SNMP settings store of one product key word: the registry key
// HKEY_CURRENT_USER\Software\<key word>\SNMP (made when missing), with the user name and pass
// phrases encrypted under the user's store key (see VSNMPStoreKey.h). Each call builds a new
// crypto provider, so a provider that failed once is never shared.

#include "Cmn/Common/VSP.h"
#include "Cmn/Common/VString.h"
#include "Cmn/SNMPSDK2/VSNMPConfigStorage.h"

namespace VeltrixFramework::SNMPSDK2 {

class VSNMPConfigStorageFactory {
public:
    // The store, or an empty pointer (logged at level 4 under "VF_SNMPSDK2") when the store key,
    // the crypto provider, the storage or its key cannot be had. A key word that makes the key
    // path longer than 511 characters gives a truncated path.
    static Common::VSP<VSNMPConfigStorage> CreateDefault(const Common::VString& keyWord);
};

} // namespace VeltrixFramework::SNMPSDK2
