#include "Platform/PrivateFile.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace Platform::PrivateFile {

namespace {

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

// Makes the missing folders of path's directory, private to the user.
bool MakeParentFolders(const std::string& path)
{
    for (std::size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        const std::string folder = path.substr(0, slash);
        if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
            return false;
        }
    }
    return true;
}

} // namespace

ReadOutcome ReadExact(const std::string& path, std::uint8_t* data, std::size_t size, int* error)
{
    *error = 0;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        if (errno == ENOENT) {
            return ReadOutcome::Missing;
        }
        *error = errno;
        return ReadOutcome::Failed;
    }
    ReadOutcome outcome = ReadOutcome::Read;
    struct stat info {};
    if (fstat(fd, &info) != 0) {
        *error = errno;
        outcome = ReadOutcome::Failed;
    } else if (!S_ISREG(info.st_mode) || info.st_size != static_cast<off_t>(size)) {
        outcome = ReadOutcome::WrongShape;
    } else if (!TransferAll(data, size, [fd](std::uint8_t* at, std::size_t left) { return read(fd, at, left); })) {
        *error = errno;
        outcome = ReadOutcome::Failed;
    }
    close(fd);
    if (outcome != ReadOutcome::Read) {
        Wipe(data, size);
    }
    return outcome;
}

CreateOutcome CreateExclusive(const std::string& path, const std::uint8_t* data, std::size_t size, int* error)
{
    *error = 0;
    if (!MakeParentFolders(path)) {
        *error = errno;
        return CreateOutcome::NoFolder;
    }
    std::string temporary = path + ".XXXXXX";
    const int fd = mkostemp(temporary.data(), O_CLOEXEC); // mode 0600
    if (fd < 0) {
        *error = errno;
        return CreateOutcome::Failed;
    }
    // The bytes are only read; the shared loop walks them through a non-const pointer.
    const bool written = TransferAll(const_cast<std::uint8_t*>(data), size,
                                     [fd](std::uint8_t* at, std::size_t left) { return write(fd, at, left); }) &&
                         fsync(fd) == 0;
    const int writeErrno = errno;
    close(fd);
    if (!written) {
        unlink(temporary.c_str());
        *error = writeErrno;
        return CreateOutcome::Failed;
    }
    // link() refuses to replace an existing file: this is the exclusive create.
    if (link(temporary.c_str(), path.c_str()) != 0) {
        const int linkErrno = errno;
        unlink(temporary.c_str());
        if (linkErrno == EEXIST) {
            return CreateOutcome::Exists;
        }
        *error = linkErrno;
        return CreateOutcome::Failed;
    }
    unlink(temporary.c_str());
    return CreateOutcome::Created;
}

bool RandomBytes(std::uint8_t* data, std::size_t size)
{
    return TransferAll(data, size, [](std::uint8_t* at, std::size_t left) { return getrandom(at, left, 0); });
}

void Wipe(void* data, std::size_t size) noexcept
{
    explicit_bzero(data, size);
}

} // namespace Platform::PrivateFile
