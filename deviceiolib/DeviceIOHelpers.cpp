/*
 * Turns wide paths into UTF-8 for the host's file calls, finds the user's data folder, replaces
 * file contents and recognises IPv6 literals. The file functions meet in PathToHost, whose empty
 * result means that the path could not be converted; CanCreateFile turns that into false before
 * any file is touched. WriteBufferToFile runs CanCreateFile first, so the old content is gone
 * before the new bytes are written. No state is kept between calls.
 */
#include "deviceiolib/DeviceIOHelpers.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "Cmn/Common/VNarrowString.h"
#include "Cmn/Common/WideText.h"
#include "Platform/ShellFolders.h"
#include "Platform/SystemError.h"

namespace DeviceIOLib {

using VeltrixFramework::Common::VNarrowString;
using VeltrixFramework::Common::VString;

std::string PathToHost(const VString& path)
{
    VNarrowString narrow;
    if (!narrow.assignUtf8(path.data())) {
        return std::string();
    }
    // The copy is needed because narrow and its buffer end with this function.
    return std::string(narrow.data());
}

VString GetAppDataFolder()
{
    std::string folder;
    VString result;
    if (Platform::GetShellFolderPath(Platform::ShellFolder::UserAppData, true, &folder) != Platform::ErrorSuccess) {
        return result;
    }
    result.assignFromUtf8(folder.c_str());
    return result;
}

// This is no mere probe: O_TRUNC discards existing content, and a newly made file stays behind,
// empty.
bool CanCreateFile(const VString& path)
{
    const std::string host = PathToHost(path);
    if (host.empty()) {
        return false;
    }
    const int file = ::open(host.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (file < 0) {
        return false;
    }
    ::close(file);
    return true;
}

bool WriteBufferToFile(const VString& path, const std::uint8_t* data, std::int32_t length)
{
    if (!CanCreateFile(path)) {
        return false;
    }
    std::FILE* file = std::fopen(PathToHost(path).c_str(), "wb");
    if (file == nullptr) {
        return false;
    }
    // The sign test must precede the cast, since a negative length would become a huge
    // std::size_t. Null data also leaves an empty file and answers true.
    if (data != nullptr && length > 0) {
        std::fwrite(data, 1, static_cast<std::size_t>(length), file);
    }
    std::fclose(file);
    return true;
}

namespace {

bool IsDigit(char16_t unit) { return unit >= u'0' && unit <= u'9'; }
bool IsLetter(char16_t unit) { return unit >= u'a' && unit <= u'z'; }

} // namespace

bool IsIPv6Address(const char16_t* text)
{
    if (text == nullptr) {
        return false;
    }
    const std::size_t length = VeltrixFramework::Common::WideLength(text);
    // 39 is the longest full form: eight groups of four digits and seven colons.
    if (length < 3 || length > 39) {
        return false;
    }
    const bool linkLocal = length >= 4 && VeltrixFramework::Common::WideCompareNoCase(text, u"fe80", 4) == 0;
    if (!linkLocal && text[0] != u'2' && text[0] != u'3') {
        return false;
    }
    if (text[length - 1] == u':') {
        return false;
    }
    if (text[0] == u':' && text[1] != u':') {
        return false;
    }
    int group = 0;
    if (length > 30) {
        // Full form: groups of at most five digits or letters between single colons.
        for (std::size_t i = 0; i < length; ++i) {
            const char16_t unit = text[i];
            if ((IsDigit(unit) || IsLetter(unit)) && group <= 4) {
                ++group;
            } else if (unit == u':' && text[i + 1] != u':') {
                group = 0;
            } else {
                return false;
            }
        }
        return true;
    }
    // Short form: exactly one "::".
    int pairs = 0;
    for (std::size_t i = 0; i < length; ++i) {
        const char16_t unit = text[i];
        if (i + 1 < length && unit == u':' && text[i + 1] == u':') {
            if (++pairs > 1) {
                break;
            }
            group = 0;
            continue;
        }
        if ((IsDigit(unit) || IsLetter(unit)) && group <= 4) {
            ++group;
        } else if (unit == u':') {
            // A zone mark may have at most two characters after it: in "fe80::1%12" it stands at
            // index 7 of 10, and 7 + 3 reaches the length.
            group = 0;
        } else if (linkLocal && unit == u'%' && i + 3 >= length) {
            group = 0;
        } else {
            break;
        }
    }
    return pairs == 1;
}

} // namespace DeviceIOLib
