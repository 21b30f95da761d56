#include "Cmn/SNMPSDK2/VSNMPStoreKey.h"

#include <cerrno>

#include "Cmn/Common/Logger.h"
#include "Cmn/Common/VString.h"
#include "Platform/PrivateFile.h"
#include "Platform/Registry.h"

namespace VeltrixFramework::SNMPSDK2::Inner {

namespace {

namespace file = Platform::PrivateFile;

constexpr const char16_t* kCategory = u"VF_SNMPSDK2";

void LogKeyFileProblem(const std::string& path, const char16_t* what, int error)
{
    Common::VString widePath;
    widePath.assignFromUtf8(path.c_str());
    VF_LOG(kCategory, 4, u"SNMPStorage: the store key file '%ts' %ts (errno %d)", widePath.data(), what, error);
}

enum class ReadOutcome { Read, Missing, Failed };

ReadOutcome ReadKeyFile(const std::string& path, VSNMPStoreKeyBytes& key)
{
    int error = 0;
    switch (file::ReadExact(path, key.data(), key.size(), &error)) {
    case file::ReadOutcome::Read:
        return ReadOutcome::Read;
    case file::ReadOutcome::Missing:
        return ReadOutcome::Missing;
    case file::ReadOutcome::WrongShape:
        LogKeyFileProblem(path, u"is not a 16-byte key", 0);
        return ReadOutcome::Failed;
    case file::ReadOutcome::Failed:
        break;
    }
    LogKeyFileProblem(path, u"cannot be read", error);
    return ReadOutcome::Failed;
}

// Makes the file with a new random key. Answers true when this process made the file; false
// with *lostRace when another process made it first.
bool CreateKeyFile(const std::string& path, VSNMPStoreKeyBytes& key, bool* lostRace)
{
    *lostRace = false;
    if (!file::RandomBytes(key.data(), key.size())) {
        const int error = errno;
        file::Wipe(key.data(), key.size());
        LogKeyFileProblem(path, u"cannot be made", error);
        return false;
    }
    int error = 0;
    switch (file::CreateExclusive(path, key.data(), key.size(), &error)) {
    case file::CreateOutcome::Created:
        return true;
    case file::CreateOutcome::Exists:
        *lostRace = true;
        break;
    case file::CreateOutcome::NoFolder:
        LogKeyFileProblem(path, u"cannot be made (no folder)", error);
        break;
    case file::CreateOutcome::Failed:
        LogKeyFileProblem(path, u"cannot be made", error);
        break;
    }
    file::Wipe(key.data(), key.size());
    return false;
}

} // namespace

std::string StoreKeyPath()
{
    const std::string root = Platform::Registry::RootDirectory(Platform::Registry::CurrentUser);
    // No root (the user has no home folder): no key file either, rather than one named relative
    // to whatever the current directory is.
    return root.empty() ? std::string() : root + ".snmpkey";
}

bool LoadStoreKey(VSNMPStoreKeyBytes& key)
{
    key.fill(0);
    const std::string path = StoreKeyPath();
    if (path.empty()) {
        LogKeyFileProblem(path, u"has no folder (the user has no home folder)", ENOENT);
        return false;
    }
    // A second round covers the one race: the file appeared between the read and the create.
    for (int round = 0; round < 2; ++round) {
        switch (ReadKeyFile(path, key)) {
        case ReadOutcome::Read:
            return true;
        case ReadOutcome::Failed:
            return false;
        case ReadOutcome::Missing:
            break;
        }
        bool lostRace = false;
        if (CreateKeyFile(path, key, &lostRace)) {
            return true;
        }
        if (!lostRace) {
            return false;
        }
    }
    LogKeyFileProblem(path, u"cannot be read", ENOENT);
    return false;
}

} // namespace VeltrixFramework::SNMPSDK2::Inner
