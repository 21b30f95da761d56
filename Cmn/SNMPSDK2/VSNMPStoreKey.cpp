#include "Cmn/SNMPSDK2/VSNMPStoreKey.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "Cmn/Common/Logger.h"
#include "Cmn/Common/VString.h"
#include "Platform/Registry.h"

namespace VeltrixFramework::SNMPSDK2::Inner {

namespace {

constexpr const char16_t* kCategory = u"VF_SNMPSDK2";

enum class ReadOutcome { Read, Missing, Failed };

void LogKeyFileProblem(const std::string& path, const char16_t* what, int error)
{
    Common::VString widePath;
    widePath.assignFromUtf8(path.c_str());
    VF_LOG(kCategory, 4, u"SNMPStorage: the store key file '%ts' %ts (errno %d)", widePath.data(), what, error);
}

// Runs a transfer call (read, write, getrandom) until size bytes have moved, again after an
// interrupted call. step (data, size) answers what it moved, or -1 with errno set; moving
// nothing counts as a failure.
template <class Step>
bool TransferAll(std::uint8_t* data, std::size_t size, Step step)
{
    while (size > 0) {
        const ssize_t moved = step(data, size);
        if (moved < 0 && errno == EINTR) {
            continue;
        }
        if (moved <= 0) {
            return false;
        }
        data += moved;
        size -= static_cast<std::size_t>(moved);
    }
    return true;
}

bool ReadAll(int fd, std::uint8_t* data, std::size_t size)
{
    return TransferAll(data, size, [fd](std::uint8_t* at, std::size_t left) { return read(fd, at, left); });
}

bool WriteAll(int fd, const std::uint8_t* data, std::size_t size)
{
    // The bytes are only read; the shared loop walks them through a non-const pointer.
    return TransferAll(const_cast<std::uint8_t*>(data), size,
                       [fd](std::uint8_t* at, std::size_t left) { return write(fd, at, left); });
}

ReadOutcome ReadKeyFile(const std::string& path, VSNMPStoreKeyBytes& key)
{
    // Never through a symbolic link: the key is only taken from a file of its own.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        if (errno == ENOENT) {
            return ReadOutcome::Missing;
        }
        LogKeyFileProblem(path, u"cannot be read", errno);
        return ReadOutcome::Failed;
    }
    struct stat info {};
    bool ok = fstat(fd, &info) == 0;
    const int statErrno = errno;
    if (!ok) {
        LogKeyFileProblem(path, u"cannot be read", statErrno);
    } else if (!S_ISREG(info.st_mode) || info.st_size != static_cast<off_t>(key.size())) {
        LogKeyFileProblem(path, u"is not a 16-byte key", 0);
        ok = false;
    } else if (!ReadAll(fd, key.data(), key.size())) {
        LogKeyFileProblem(path, u"cannot be read", errno);
        ok = false;
    }
    close(fd);
    if (!ok) {
        explicit_bzero(key.data(), key.size());
        return ReadOutcome::Failed;
    }
    return ReadOutcome::Read;
}

// Makes the missing folders of the key file's directory, private to the user.
bool MakeParentDirectories(const std::string& path)
{
    for (std::size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        const std::string folder = path.substr(0, slash);
        if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
            return false;
        }
    }
    return true;
}

bool FillRandom(std::uint8_t* data, std::size_t size)
{
    return TransferAll(data, size, [](std::uint8_t* at, std::size_t left) { return getrandom(at, left, 0); });
}

// Writes a new random key to a private temporary file and links it in place, so the key file
// appears complete or not at all. Answers true when this process made the file; false with
// *lostRace when another process made it first.
bool CreateKeyFile(const std::string& path, VSNMPStoreKeyBytes& key, bool* lostRace)
{
    *lostRace = false;
    if (!MakeParentDirectories(path)) {
        LogKeyFileProblem(path, u"cannot be made (no folder)", errno);
        return false;
    }
    std::string temporary = path + ".XXXXXX";
    const int fd = mkostemp(temporary.data(), O_CLOEXEC); // mode 0600
    if (fd < 0) {
        LogKeyFileProblem(path, u"cannot be made", errno);
        return false;
    }
    bool ok = FillRandom(key.data(), key.size()) && WriteAll(fd, key.data(), key.size()) && fsync(fd) == 0;
    const int writeErrno = errno;
    close(fd);
    if (!ok) {
        unlink(temporary.c_str());
        explicit_bzero(key.data(), key.size());
        LogKeyFileProblem(path, u"cannot be made", writeErrno);
        return false;
    }
    // link() refuses to replace an existing file: this is the exclusive create.
    if (link(temporary.c_str(), path.c_str()) != 0) {
        const int linkErrno = errno;
        unlink(temporary.c_str());
        explicit_bzero(key.data(), key.size());
        if (linkErrno == EEXIST) {
            *lostRace = true;
        } else {
            LogKeyFileProblem(path, u"cannot be made", linkErrno);
        }
        return false;
    }
    unlink(temporary.c_str());
    return true;
}

} // namespace

std::string StoreKeyPath()
{
    return Platform::Registry::RootDirectory(Platform::Registry::CurrentUser) + ".snmpkey";
}

bool LoadStoreKey(VSNMPStoreKeyBytes& key)
{
    key.fill(0);
    const std::string path = StoreKeyPath();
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
