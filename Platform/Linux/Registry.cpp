/*
 * Keeps a registry-like tree of keys and values on disk: a key is a directory, and a value is a
 * regular file in it whose name begins with "@". The public functions go through a replaceable
 * service slot to the Host functions, which turn a handle into an OpenedKey, encode names with
 * EncodeName and look them up ignoring ASCII case with FindEntry. Handles and configured roots
 * live in one mutex-guarded State that is held for table work, not for file access. Changes run
 * under the root's lock file, while reads take no lock and rely on values being replaced by
 * rename.
 */
#include "Platform/Registry.h"

#include "Platform/Linux/UserFolders.h"
#include "Platform/Linux/Utf8.h"
#include "Platform/ShellFolders.h"
#include "Platform/SystemError.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace Platform::Registry {

namespace {

// A name's file form may not exceed what the file system takes, minus the "@" of values.
constexpr std::size_t kMaxEncodedName = 254;
// A name beginning with "#" belongs to the store itself. EncodeName writes "#" as "%23" and
// FindEntry passes over such entries, so neither the lock file nor a leftover temporary file can
// be taken for a key or a value.
constexpr char kLockFileName[] = "#lock";
// mkostemp needs the six X at the end of the name and replaces them in place.
constexpr char kTempPattern[] = "#tmp.XXXXXX";
// A value file is this many bytes of type, lowest byte first, followed by the data. The data
// length is not stored: it is the file size minus the header, so a 10-byte file holds a 6-byte
// value.
constexpr std::size_t kHeaderSize = 4;

// What a handle stands for. Resolve hands out copies, so a key can be closed while another call
// still works with its paths. rootDir is fixed at opening, so a later SetRootDirectory does not
// move keys that are already open.
struct OpenedKey {
    std::string rootDir; // the root's directory when the key was opened (for the lock file)
    std::string dir;     // the key's own directory
    std::uint32_t access;
};

// The mutex guards every other member. It is not recursive, so code that holds it must not call
// RootDirectory, Resolve or AddHandle, which take it themselves.
struct State {
    std::mutex mutex;
    std::unordered_map<Key, OpenedKey> keys;
    Key nextHandle = 0x1000;
    std::string userRoot;    // empty: the default
    std::string machineRoot; // empty: the default
};

State& GetState()
{
    static State* state = new State; // never destroyed: handles may be closed from static destructors
    return *state;
}

bool IsRoot(Key key) { return key == CurrentUser || key == LocalMachine; }

// Empty when the user has no home folder: the store is then unusable rather than kept in a
// shared folder where another user could read or plant its files.
std::string DefaultUserRoot()
{
    std::string base;
    if (GetShellFolderPath(ShellFolder::UserAppData, false, &base) != ErrorSuccess) {
        return std::string();
    }
    return base + "/veltrix/registry";
}

std::uint32_t FromErrno(int error) noexcept
{
    switch (error) {
    case ENOENT:
    case ENOTDIR:
        return FileNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
        return AccessDenied;
    case ENOMEM:
        return OutOfMemory;
    case ENAMETOOLONG:
        return InvalidParameter;
    default:
        return IoFailed;
    }
}

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// File forms are compared with ASCII letters folded. The escapes use upper-case hex digits
// only and every literal '%' is escaped, so folding a file form matches folding its name.
bool EqualsFolded(const std::string& a, const char* b)
{
    // b is tested for its end before each comparison, so a shorter b stops the loop, and the final
    // return refuses a longer one.
    std::size_t i = 0;
    for (; i < a.size(); ++i) {
        if (b[i] == 0 || AsciiLower(a[i]) != AsciiLower(b[i])) {
            return false;
        }
    }
    return b[i] == 0;
}

void AppendEscape(std::string& out, unsigned value)
{
    static const char hex[] = "0123456789ABCDEF";
    out += '%';
    out += hex[(value >> 4) & 0xF];
    out += hex[value & 0xF];
}

// A sub-key path split into its names. Empty, "." and ".." names and a leading separator are
// refused: a key name is never a path of its own.
std::uint32_t SplitPath(std::u16string_view subKey, std::vector<std::string>* names)
{
    // "Software\App" becomes "Software" and "App". A trailing separator leaves an empty last part
    // and is refused as well. EncodeName leaves dots alone, so refusing "." and ".." here is what
    // keeps a path from stepping out of the parent's directory. names may be partly filled when an
    // error is returned.
    names->clear();
    // An empty path means the parent itself: OpenOrCreate then walks no names and makes another
    // handle to the same directory.
    if (subKey.empty()) {
        return Success;
    }
    std::size_t start = 0;
    while (true) {
        const std::size_t end = subKey.find(u'\\', start);
        const std::u16string_view part =
            subKey.substr(start, end == std::u16string_view::npos ? std::u16string_view::npos : end - start);
        if (part.empty() || part == u"." || part == u"..") {
            return BadPathname;
        }
        std::string encoded = EncodeName(part);
        if (encoded.empty()) {
            return InvalidParameter;
        }
        names->push_back(std::move(encoded));
        if (end == std::u16string_view::npos) {
            return Success;
        }
        start = end + 1;
    }
}

enum class EntryKind { Key, Value };

bool IsKind(const std::string& path, EntryKind kind)
{
    // lstat does not follow symbolic links, so a link counts as neither key nor value, whatever it
    // points to.
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) {
        return false;
    }
    return kind == EntryKind::Key ? S_ISDIR(st.st_mode) : S_ISREG(st.st_mode);
}

// Finds the entry of dir whose file form equals fileName ignoring case. Answers Success with
// its real file name, FileNotFound, or another error when dir cannot be read.
std::uint32_t FindEntry(const std::string& dir, const std::string& fileName, EntryKind kind, std::string* found)
{
    // The exact spelling is tried first, which saves reading the directory and lets it win over an
    // entry that differs only in case.
    if (IsKind(dir + "/" + fileName, kind)) {
        *found = fileName;
        return Success;
    }
    DIR* listing = opendir(dir.c_str());
    if (listing == nullptr) {
        return FromErrno(errno);
    }
    std::uint32_t result = FileNotFound;
    while (dirent* entry = readdir(listing)) {
        const char* name = entry->d_name;
        // Values begin with "@", and EncodeName writes a literal "@" in a key name as "%40", so
        // the first character alone tells the two kinds apart.
        const bool isValueName = name[0] == '@';
        if (name[0] == '#' || (kind == EntryKind::Value) != isValueName) {
            continue;
        }
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) {
            continue;
        }
        if (EqualsFolded(fileName, name) && IsKind(dir + "/" + name, kind)) {
            *found = name;
            result = Success;
            break;
        }
    }
    closedir(listing);
    return result;
}

// Holds the root's lock file for a change of the store. Locks of one process exclude each
// other as well, since every holder opens the file afresh.
class RootLock {
public:
    // A failure leaves fd_ at -1 and its code in error_, so callers must test error() before they
    // change the store. The root directory has to exist already, as open makes only the file
    // itself. flock waits until the other holder lets go and is repeated when a signal interrupts
    // it.
    explicit RootLock(const std::string& rootDir)
    {
        const std::string path = rootDir + "/" + kLockFileName;
        fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd_ < 0) {
            error_ = FromErrno(errno);
            return;
        }
        while (flock(fd_, LOCK_EX) != 0) {
            if (errno != EINTR) {
                error_ = FromErrno(errno);
                close(fd_);
                fd_ = -1;
                return;
            }
        }
    }
    ~RootLock()
    {
        if (fd_ >= 0) {
            flock(fd_, LOCK_UN);
            close(fd_);
        }
    }
    RootLock(const RootLock&) = delete;
    RootLock& operator=(const RootLock&) = delete;

    std::uint32_t error() const { return error_; }

private:
    int fd_ = -1;
    std::uint32_t error_ = Success;
};

// Resolves parent to its root directory, its own directory and its access.
std::uint32_t Resolve(Key parent, OpenedKey* out)
{
    // The roots are not in the handle table: their directory is looked up afresh on each call, and
    // they carry both read and write access. This branch runs before the guard is taken, because
    // RootDirectory locks the same mutex.
    if (IsRoot(parent)) {
        out->rootDir = RootDirectory(parent);
        if (out->rootDir.empty()) {
            return PathNotFound;
        }
        out->dir = out->rootDir;
        out->access = AccessRead | AccessWrite;
        return Success;
    }
    State& state = GetState();
    std::lock_guard<std::mutex> guard(state.mutex);
    const auto it = state.keys.find(parent);
    if (it == state.keys.end()) {
        return InvalidHandle;
    }
    *out = it->second;
    return Success;
}

std::uint32_t AddHandle(OpenedKey key, Key* result)
{
    State& state = GetState();
    std::lock_guard<std::mutex> guard(state.mutex);
    try {
        // Numbers only count up, so the number of a closed handle is not given to the next key
        // unless the counter wraps around.
        const Key handle = state.nextHandle++;
        state.keys.emplace(handle, std::move(key));
        *result = handle;
    } catch (const std::bad_alloc&) {
        return OutOfMemory;
    }
    return Success;
}

// Walks the names of subKey down from the parent's directory and registers a handle for the
// directory it reaches. Each step takes the spelling found on disk, so "software\app" goes on
// inside "Software" when that is what exists. Opening stops at the first missing name with
// FileNotFound, while creating makes the missing folder. *result stays 0 on failure.
std::uint32_t OpenOrCreate(Key parent, std::u16string_view subKey, std::uint32_t access, Key* result,
                           bool create, bool* created)
{
    if (result == nullptr) {
        return InvalidParameter;
    }
    *result = 0;
    if (created != nullptr) {
        *created = false;
    }
    OpenedKey base;
    std::uint32_t error = Resolve(parent, &base);
    if (error != Success) {
        return error;
    }
    std::vector<std::string> names;
    error = SplitPath(subKey, &names);
    if (error != Success) {
        return error;
    }

    std::string dir = base.dir;
    if (create) {
        // The lock file lives in the root directory, so that directory has to exist before
        // RootLock can open it. FromErrno is passed so that a failed mkdir comes back as a
        // registry code.
        error = Detail::MakePrivateFolders(base.rootDir, FromErrno);
        if (error != Success) {
            return error;
        }
        RootLock lock(base.rootDir);
        if (lock.error() != Success) {
            return lock.error();
        }
        if (!IsKind(dir, EntryKind::Key)) {
            return FileNotFound; // the parent key was removed meanwhile
        }
        // Tells in the end whether the last name was newly made: with "A\B" and only A on disk, A
        // leaves it false and B sets it true. An empty path leaves it false. Folders made before a
        // later step fails stay in place.
        bool madeLast = false;
        for (const std::string& name : names) {
            std::string existing;
            error = FindEntry(dir, name, EntryKind::Key, &existing);
            if (error == Success) {
                dir += "/" + existing;
                madeLast = false;
            } else if (error == FileNotFound) {
                // The access check sits in this branch, so a parent opened for reading can still
                // reach sub-keys that already exist through CreateKey.
                if ((base.access & AccessWrite) == 0) {
                    return AccessDenied; // making a sub-key needs a parent opened for writing
                }
                dir += "/" + name;
                if (mkdir(dir.c_str(), 0700) != 0) {
                    return FromErrno(errno);
                }
                madeLast = true;
            } else {
                return error;
            }
        }
        if (created != nullptr) {
            *created = madeLast;
        }
    } else {
        if (!IsKind(dir, EntryKind::Key)) {
            return FileNotFound;
        }
        for (const std::string& name : names) {
            std::string existing;
            error = FindEntry(dir, name, EntryKind::Key, &existing);
            if (error != Success) {
                return error;
            }
            dir += "/" + existing;
        }
    }
    // The new handle carries the access asked for, not the parent's, and is added after the root
    // lock has been released.
    return AddHandle(OpenedKey{base.rootDir, dir, access}, result);
}

// Reads exactly size bytes: Success, BadFormat when the file ends first, IoFailed on an error.
std::uint32_t ReadExactly(int fd, std::uint8_t* data, std::size_t size)
{
    // read may deliver less than asked for, so the loop moves on by what came until nothing is
    // left to read.
    while (size > 0) {
        const ssize_t n = read(fd, data, size);
        if (n == 0) {
            return BadFormat;
        }
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return IoFailed;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return Success;
}

// Answers a value from its open file. The length comes from the file's size, so a value longer
// than the caller's room is answered without being read, whatever size a damaged or planted
// file has; only the header and, when they fit, the value's own bytes are read.
std::uint32_t ReadValueFile(int fd, std::uint32_t* type, std::uint8_t* data, std::uint32_t* size)
{
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        return FromErrno(errno);
    }
    if (!S_ISREG(st.st_mode)) {
        return BadFormat;
    }
    const std::uint64_t fileSize = static_cast<std::uint64_t>(st.st_size);
    // Testing for the header first keeps the subtraction from wrapping below zero. The second test
    // keeps the length within the 32 bits that size can report.
    if (fileSize < kHeaderSize || fileSize - kHeaderSize > 0xFFFFFFFFu) {
        return BadFormat;
    }
    std::uint8_t header[kHeaderSize];
    const std::uint32_t error = ReadExactly(fd, header, sizeof header);
    if (error != Success) {
        return error;
    }
    // The shifts take the lowest byte first whatever the machine's byte order, matching the header
    // HostSetValue writes: 04 00 00 00 is type 4.
    const std::uint32_t storedType = static_cast<std::uint32_t>(header[0]) |
                                     (static_cast<std::uint32_t>(header[1]) << 8) |
                                     (static_cast<std::uint32_t>(header[2]) << 16) |
                                     (static_cast<std::uint32_t>(header[3]) << 24);
    const std::uint32_t length = static_cast<std::uint32_t>(fileSize - kHeaderSize);
    if (type != nullptr) {
        *type = storedType;
    }
    // Without a buffer the call only asks for type and length. With one, HostQueryValue has
    // already made sure that size is not null, since it is read unchecked below.
    if (data == nullptr) {
        if (size != nullptr) {
            *size = length;
        }
        return Success;
    }
    // Too small a buffer gets the needed length back in size and stays untouched, so the caller
    // can try again with more room.
    if (*size < length) {
        *size = length;
        return MoreData;
    }
    // Values are replaced by renaming a new file over the old one, so the open file keeps the
    // length it was measured with; a file cut short meanwhile was damaged by someone else.
    if (length > 0) {
        const std::uint32_t valueError = ReadExactly(fd, data, length);
        if (valueError != Success) {
            return valueError;
        }
    }
    *size = length;
    return Success;
}

// Goes on after a short write. On failure errno is left as write set it, for HostSetValue to
// translate.
bool WriteAll(int fd, const std::uint8_t* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

// Makes the file form of a key or value name. Characters go out as UTF-8, except that NUL, "/",
// "%", "@" and "#" become "%" and two hex digits, so "a/b" turns into "a%2Fb". The result is empty
// both for an empty name and for one whose form exceeds kMaxEncodedName, so callers that allow
// empty names must look at the input to tell the two apart.
std::string EncodeName(std::u16string_view name)
{
    std::string out;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char16_t unit = name[i];
        char32_t cp = unit;
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < name.size() && name[i + 1] >= 0xDC00 &&
            name[i + 1] <= 0xDFFF) {
            // For D83D DE00, 0x3D shifted left by 10 is 0xF400; adding 0x200 and 0x10000 gives
            // U+1F600. The extra step of i passes over the second half of the pair.
            cp = 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (name[i + 1] - 0xDC00);
            ++i;
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            // A lone surrogate has no UTF-8 form: "%u" and its four hex digits.
            static const char hex[] = "0123456789ABCDEF";
            out += "%u";
            for (int shift = 12; shift >= 0; shift -= 4) {
                out += hex[(unit >> shift) & 0xF];
            }
            continue;
        }
        if (cp == 0 || cp == '/' || cp == '%' || cp == '@' || cp == '#') {
            AppendEscape(out, static_cast<unsigned>(cp));
        } else {
            Detail::AppendUtf8(out, cp);
        }
        if (out.size() > kMaxEncodedName) {
            return std::string();
        }
    }
    // The lone-surrogate branch skips the check inside the loop, so the length is tested once more
    // here.
    return out.size() > kMaxEncodedName ? std::string() : out;
}

std::string RootDirectory(Key root)
{
    State& state = GetState();
    std::string configured;
    {
        // The setting is copied in a scope of its own, so the mutex is free again before
        // DefaultUserRoot calls into the shell folder service. Any key other than LocalMachine is
        // treated as the user's root.
        std::lock_guard<std::mutex> guard(state.mutex);
        configured = root == LocalMachine ? state.machineRoot : state.userRoot;
    }
    if (!configured.empty()) {
        return configured;
    }
    return root == LocalMachine ? std::string("/var/lib/veltrix/registry") : DefaultUserRoot();
}

void SetRootDirectory(Key root, const std::string& directory)
{
    State& state = GetState();
    std::lock_guard<std::mutex> guard(state.mutex);
    std::string value = directory;
    // Callers join names with "/", so trailing slashes are dropped: "/srv/reg//" becomes
    // "/srv/reg", while a lone "/" is kept. An empty string brings the default back.
    while (value.size() > 1 && value.back() == '/') {
        value.pop_back();
    }
    (root == LocalMachine ? state.machineRoot : state.userRoot) = value;
}

static std::uint32_t HostOpenKey(Key parent, std::u16string_view subKey, std::uint32_t access, Key* result)
{
    return OpenOrCreate(parent, subKey, access, result, false, nullptr);
}

static std::uint32_t HostCreateKey(Key parent, std::u16string_view subKey, std::uint32_t access, Key* result,
                                   bool* created)
{
    return OpenOrCreate(parent, subKey, access, result, true, created);
}

static std::uint32_t HostCloseKey(Key key)
{
    // The roots have no table entry, so closing one has nothing to erase and succeeds.
    if (IsRoot(key)) {
        return Success;
    }
    State& state = GetState();
    std::lock_guard<std::mutex> guard(state.mutex);
    return state.keys.erase(key) == 1 ? Success : InvalidHandle;
}

static std::uint32_t HostQueryValue(Key key, std::u16string_view name, std::uint32_t* type, std::uint8_t* data,
                                    std::uint32_t* size)
{
    if (data != nullptr && size == nullptr) {
        return InvalidParameter;
    }
    OpenedKey opened;
    std::uint32_t error = Resolve(key, &opened);
    if (error != Success) {
        return error;
    }
    if ((opened.access & AccessRead) == 0) {
        return AccessDenied;
    }
    // An empty name is legal and selects the file called "@" alone. An empty encoding of a
    // non-empty name means that its file form was too long.
    const std::string encoded = EncodeName(name);
    if (encoded.empty() && !name.empty()) {
        return FileNotFound; // such a name can never have been stored
    }
    std::string fileName;
    error = FindEntry(opened.dir, "@" + encoded, EntryKind::Value, &fileName);
    if (error != Success) {
        return error;
    }
    const std::string path = opened.dir + "/" + fileName;
    // No lock is needed: the descriptor goes on referring to the file it opened, even when
    // HostSetValue renames a new one over the name.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        return FromErrno(errno);
    }
    error = ReadValueFile(fd, type, data, size);
    close(fd);
    return error;
}

static std::uint32_t HostSetValue(Key key, std::u16string_view name, std::uint32_t type,
                                  const std::uint8_t* data, std::uint32_t size)
{
    if (data == nullptr && size != 0) {
        return InvalidParameter;
    }
    OpenedKey opened;
    std::uint32_t error = Resolve(key, &opened);
    if (error != Success) {
        return error;
    }
    if ((opened.access & AccessWrite) == 0) {
        return AccessDenied;
    }
    const std::string encoded = EncodeName(name);
    if (encoded.empty() && !name.empty()) {
        return InvalidParameter;
    }
    // Held until the function returns, so the check of the key, the look-up and the rename form
    // one step for other holders of the lock.
    RootLock lock(opened.rootDir);
    if (lock.error() != Success) {
        return lock.error();
    }
    if (!IsKind(opened.dir, EntryKind::Key)) {
        return FileNotFound; // the key was removed since it was opened
    }
    std::string fileName;
    // An existing file keeps its spelling: writing "PATH" where "@Path" exists replaces that file
    // instead of leaving two files that match the same name.
    error = FindEntry(opened.dir, "@" + encoded, EntryKind::Value, &fileName);
    if (error == FileNotFound) {
        fileName = "@" + encoded;
    } else if (error != Success) {
        return error;
    }

    // The temporary file sits in the key's own directory because rename cannot move a file from
    // one file system to another.
    std::string tempPath = opened.dir + "/" + kTempPattern;
    const int fd = mkostemp(tempPath.data(), O_CLOEXEC); // mode 0600
    if (fd < 0) {
        return FromErrno(errno);
    }
    const std::uint8_t header[kHeaderSize] = {
        static_cast<std::uint8_t>(type), static_cast<std::uint8_t>(type >> 8),
        static_cast<std::uint8_t>(type >> 16), static_cast<std::uint8_t>(type >> 24)};
    bool written = WriteAll(fd, header, sizeof header) && (size == 0 || WriteAll(fd, data, size));
    // The data is flushed before the rename gives it the value's name. A crash in between leaves
    // the old value in place and at worst a "#tmp" file that look-ups ignore.
    written = written && fsync(fd) == 0;
    // Saved before close and unlink, either of which may change errno.
    const int writeErrno = errno;
    close(fd);
    if (!written) {
        unlink(tempPath.c_str());
        return FromErrno(writeErrno);
    }
    const std::string finalPath = opened.dir + "/" + fileName;
    if (rename(tempPath.c_str(), finalPath.c_str()) != 0) {
        const int renameErrno = errno;
        unlink(tempPath.c_str());
        return FromErrno(renameErrno);
    }
    return Success;
}

namespace {

// Carries no data of its own: the handles and roots are in the State that the Host functions
// share.
class HostRegistry final : public RegistryService {
public:
    std::uint32_t openKey(Key parent, std::u16string_view subKey, std::uint32_t access, Key* result) override
    {
        return HostOpenKey(parent, subKey, access, result);
    }
    std::uint32_t createKey(Key parent, std::u16string_view subKey, std::uint32_t access, Key* result,
                            bool* created) override
    {
        return HostCreateKey(parent, subKey, access, result, created);
    }
    std::uint32_t closeKey(Key key) override { return HostCloseKey(key); }
    std::uint32_t queryValue(Key key, std::u16string_view name, std::uint32_t* type, std::uint8_t* data,
                             std::uint32_t* size) override
    {
        return HostQueryValue(key, name, type, data, size);
    }
    std::uint32_t setValue(Key key, std::u16string_view name, std::uint32_t type, const std::uint8_t* data,
                           std::uint32_t size) override
    {
        return HostSetValue(key, name, type, data, size);
    }
};

// The public functions below fetch the service from this slot on each call. Handles given out by
// the host service are known only to its own table.
ServiceSlot<RegistryService>& Slot()
{
    return HostServiceSlot<RegistryService, HostRegistry>();
}

} // namespace

std::uint32_t OpenKey(Key parent, std::u16string_view subKey, std::uint32_t access, Key* result)
{
    return Slot().get().openKey(parent, subKey, access, result);
}

std::uint32_t CreateKey(Key parent, std::u16string_view subKey, std::uint32_t access, Key* result, bool* created)
{
    return Slot().get().createKey(parent, subKey, access, result, created);
}

std::uint32_t CloseKey(Key key)
{
    return Slot().get().closeKey(key);
}

std::uint32_t QueryValue(Key key, std::u16string_view name, std::uint32_t* type, std::uint8_t* data,
                         std::uint32_t* size)
{
    return Slot().get().queryValue(key, name, type, data, size);
}

std::uint32_t SetValue(Key key, std::u16string_view name, std::uint32_t type, const std::uint8_t* data,
                       std::uint32_t size)
{
    return Slot().get().setValue(key, name, type, data, size);
}

} // namespace Platform::Registry

namespace Platform {

template <>
Registry::RegistryService* InstallService<Registry::RegistryService>(Registry::RegistryService* replacement) noexcept
{
    return Registry::Slot().install(replacement);
}

} // namespace Platform
