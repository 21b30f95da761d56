/*
 * Sends a GET or POST through the Platform::Http layer and keeps the response as headers, status,
 * cookies and body text. The setters only store values, so they must run before the SendRequest
 * call that is to use them. SendRequest opens the session on first use and a new request each
 * time, sends it, and has readResponse collect the body. Headers are taken before the body is
 * decoded, because the charset found in them selects the decoder. Header fields and the HTML check
 * both go through one small pattern matcher built on std::regex.
 */
#include "deviceiolib/WinHttpClient.h"

#include <cstring>
#include <new>
#include <regex>
#include <string>

#include "Cmn/Common/CodePage1252.h"
#include "Cmn/Common/UtfConversion.h"
#include "Cmn/Common/WideText.h"

namespace DeviceIOLib {

using VeltrixFramework::Common::VString;
namespace Http = Platform::Http;

namespace {

constexpr std::uint32_t kErrorInvalidData = 13;     // ERROR_INVALID_DATA: an unclosed HTML page
constexpr std::uint32_t kErrorPathNotFound = 3;     // ERROR_PATH_NOT_FOUND: no URL
// The starting size in readResponse, which doubles it as the body grows.
constexpr std::size_t kFirstBodyBuffer = 10240;
// The limit holds for a proxy given to SetProxy and for the user's proxy and bypass list in
// SendRequest.
constexpr std::size_t kMaxProxyUnits = 259;

// Three bytes per UTF-16 unit is the worst case, since a surrogate pair takes four bytes for two
// units. The target therefore cannot run short, and the final resize cuts it to what was written.
std::string Utf8(const char16_t* text)
{
    namespace C = VeltrixFramework::Common;
    const std::size_t length = C::WideLength(text);
    std::string bytes(length * 3, '\0');
    const char16_t* source = text;
    auto* target = reinterpret_cast<std::uint8_t*>(bytes.data());
    C::Utf16ToUtf8(&source, text + length, &target, target + bytes.size(), C::ConversionFlags::Lenient);
    bytes.resize(static_cast<std::size_t>(target - reinterpret_cast<std::uint8_t*>(bytes.data())));
    return bytes;
}

std::string Utf8(const VString& text) { return Utf8(text.data()); }

// UTF-8 bytes as UTF-16, an illegal byte becoming U+FFFD; stops at the first zero byte.
std::u16string FromUtf8(const std::uint8_t* bytes, std::size_t count)
{
    namespace C = VeltrixFramework::Common;
    const void* zero = std::memchr(bytes, 0, count);
    if (zero != nullptr) {
        count = static_cast<std::size_t>(static_cast<const std::uint8_t*>(zero) - bytes);
    }
    // One unit per byte is enough: a one-, two- or three-byte sequence gives one unit, a four-byte
    // sequence two, and a replaced byte one.
    std::u16string text(count, u'\0');
    const std::uint8_t* source = bytes;
    const std::uint8_t* end = bytes + count;
    char16_t* target = text.data();
    // Each pass converts up to the next illegal byte, puts U+FFFD in its place and goes on behind
    // it: 41 FF 42 becomes A, U+FFFD, B. Stepping over that byte is what lets the loop end.
    while (source < end) {
        const C::ConversionResult result =
            C::Utf8ToUtf16(&source, end, &target, text.data() + text.size(), C::ConversionFlags::Lenient);
        if (result == C::ConversionResult::OK) {
            break;
        }
        *target++ = u'\uFFFD';
        ++source;
    }
    text.resize(static_cast<std::size_t>(target - text.data()));
    return text;
}

std::u16string FromCodePage(const std::uint8_t* bytes, std::size_t count)
{
    std::u16string text;
    // Each byte becomes one character, up to the first zero byte, where FromUtf8 stops as well.
    for (std::size_t i = 0; i < count && bytes[i] != 0; ++i) {
        text.push_back(VeltrixFramework::Common::CodePageToWide(bytes[i]));
    }
    return text;
}

VString Wide(const std::u16string& text) { return VString(text.c_str()); }

VString WideFromUtf8(const std::string& text)
{
    return Wide(FromUtf8(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// The pattern in std::regex's ECMAScript form.
std::string TranslatePattern(const std::string& pattern)
{
    std::string out;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const char c = pattern[i];
        if (c == '\\' && i + 1 < pattern.size()) {
            const char next = pattern[++i];
            // In these patterns \b is a space or tab, not the word boundary that ECMAScript gives
            // it.
            if (next == 'b') {
                out += "[ \\t]";
            } else if (next == 'n') {
                // The pair CR LF is listed first so that it is taken as one line end rather than
                // as a lone CR.
                out += "(?:\\r\\n|\\r|\\n)";
            } else {
                // Other escapes pass through unchanged, so an escaped brace stays a literal brace
                // instead of becoming a group.
                out += '\\';
                out += next;
            }
        } else if (c == '{') {
            // Braces mark the capture: charset={[a-z]+} becomes charset=([a-z]+). Repeat counts in
            // braces therefore cannot be written in a pattern.
            out += '(';
        } else if (c == '}') {
            out += ')';
        } else {
            out += c;
        }
    }
    return out;
}

// Gives the first capture. match is changed only on true, so callers can pass a variable that
// still holds an earlier value.
bool FirstMatch(const char16_t* pattern, const VString& text, VString& match)
{
    std::vector<VString> matches;
    if (!RegexMatchGroups(pattern, text, matches) || matches.empty()) {
        return false;
    }
    match = matches.front();
    return true;
}

} // namespace

// Collects the first group of each match, in order of appearance and without repeats. True means
// that the search ran, not that something was found, so callers must also test matches for being
// empty. False means an empty argument or a pattern the engine rejects.
bool RegexMatchGroups(const VString& pattern, const VString& text, std::vector<VString>& matches)
{
    matches.clear();
    if (pattern.isEmpty() || text.isEmpty()) {
        return false;
    }
    std::regex expression;
    try {
        expression.assign(TranslatePattern(Utf8(pattern)), std::regex::ECMAScript | std::regex::icase);
    } catch (const std::regex_error&) {
        return false;
    }
    const std::string subject = Utf8(text);
    try {
        for (std::sregex_iterator it(subject.begin(), subject.end(), expression), end; it != end; ++it) {
            // A pattern without a group, or a match in which the group took no part, adds nothing.
            if (it->size() < 2 || !(*it)[1].matched) {
                continue;
            }
            const VString capture = WideFromUtf8((*it)[1].str());
            bool known = false;
            for (const VString& seen : matches) {
                known = known || seen.compare(capture, 1) == 0;
            }
            if (!known) {
                matches.push_back(capture);
            }
        }
    } catch (const std::regex_error&) {
        // A match too complex for the engine ends the search with what was found.
    }
    return true;
}

// Cuts characters of the set from both ends only. Trimming blanks from two blanks, a, blank, b,
// blank gives first 2 and last 4, hence the three units from a to b. Text made up of the set alone
// gives an empty string.
VString TrimCharacters(const VString& text, const char16_t* set)
{
    const std::size_t first = text.findFirstNotOf(set);
    if (first == VString::npos) {
        return VString();
    }
    const std::size_t last = text.findLastNotOf(set);
    return text.substr(first, last - first + 1);
}

WinHttpClient::WinHttpClient(VString url) : url_(std::move(url)), userAgent_(u"RUVWinHttpClient") {}

WinHttpClient::~WinHttpClient() = default;

void WinHttpClient::SetTimeouts(std::uint32_t resolveMs, std::uint32_t connectMs, std::uint32_t sendMs,
                                std::uint32_t receiveMs)
{
    resolveTimeout_ = resolveMs;
    connectTimeout_ = connectMs;
    sendTimeout_ = sendMs;
    receiveTimeout_ = receiveMs;
}

// Keeps a private copy, so the caller may release data afterwards. A null pointer removes the
// stored body.
void WinHttpClient::SetRequestBody(const std::uint8_t* data, std::uint32_t length)
{
    ReleaseRequestBody();
    if (data == nullptr) {
        return;
    }
    // A length of 0 still allocates one byte, which keeps an empty body distinct from none: the
    // pointer is then not null.
    requestBody_.reset(new std::uint8_t[length > 0 ? length : 1]);
    std::memcpy(requestBody_.get(), data, length);
    requestBodyLength_ = length;
}

void WinHttpClient::ReleaseRequestBody()
{
    requestBody_.reset();
    requestBodyLength_ = 0;
}

bool WinHttpClient::SetProxy(const VString& proxy, const VString& userName, const VString& password)
{
    // Tested before anything is stored, so a refused proxy leaves the earlier settings in force.
    if (proxy.length() > kMaxProxyUnits) {
        return false;
    }
    proxy_ = proxy;
    proxyUserName_ = userName;
    proxyPassword_ = password;
    return true;
}

void WinHttpClient::SetCharset(bool fixed, const VString& charset)
{
    // While this is true, takeHeaders does not replace the charset with the one the server names.
    charsetFixed_ = fixed;
    charset_ = charset;
}

bool WinHttpClient::SetCredentials(bool use, const VString& userName, const VString& password)
{
    useCredentials_ = use;
    userName_ = userName;
    password_ = password;
    return true;
}

bool WinHttpClient::ApplyCredentials(Http::Request& request, const VString& userName, const VString& password)
{
    return request.setCredentials(Utf8(userName), Utf8(password)) == Http::ErrorSuccess;
}

bool WinHttpClient::ReportProgress(std::uint32_t bytesReceived)
{
    // Without a known length there is no percentage, and the division below would be by zero.
    if (progress_ == nullptr || contentLength_ == 0) {
        return false;
    }
    // The factor 100.0 moves the product to floating point; in 32 bits it would overflow from
    // about 43 million bytes on. With 5120 of 10240 bytes the callback gets 50.
    progress_(bytesReceived * 100.0 / contentLength_);
    return true;
}

// The headers as the patterns read them: each line cut to kMaxScannedLine units. The regular
// expression engine recurses once per character a repetition takes, so a device's header line
// of many kilobytes would otherwise overflow the stack.
static VString ScannedHeaders(const VString& headers)
{
    constexpr std::size_t kMaxScannedLine = 4096;
    std::u16string scanned;
    std::size_t lineLength = 0;
    for (const char16_t* unit = headers.data(); *unit != 0; ++unit) {
        if (*unit == u'\r' || *unit == u'\n') {
            // Line ends restart the count and are themselves kept, as the cookie pattern needs
            // them to find where a value stops.
            lineLength = 0;
        } else if (++lineLength > kMaxScannedLine) {
            continue;
        }
        scanned.push_back(*unit);
    }
    return Wide(scanned);
}

// Stores the headers in full but searches the shortened copy. A header line cut there can lose the
// end of its value in the fields below, though not in responseHeaders_.
void WinHttpClient::takeHeaders(const VString& rawHeaders)
{
    responseHeaders_ = rawHeaders;
    const VString headers = ScannedHeaders(rawHeaders);
    VString value;
    if (!charsetFixed_ && FirstMatch(u"charset={[A-Za-z0-9\\-_]+}", headers, value)) {
        charset_ = value;
    }
    if (FirstMatch(u"Content-Length: {[0-9]+}", headers, value)) {
        // A length beyond 32 bits saturates.
        std::uint64_t length = 0;
        // Stopping once the value passes 32 bits also keeps the 64-bit sum from overflowing,
        // however many digits come. For 5000000000 the last digit takes it past the limit, and
        // 4294967295 is stored.
        for (const char16_t* digit = value.data(); *digit != 0 && length <= 0xFFFFFFFFull; ++digit) {
            length = length * 10 + static_cast<std::uint64_t>(*digit - u'0');
        }
        contentLength_ = length > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<std::uint32_t>(length);
    }
    if (FirstMatch(u"Location: {[0-9]+}", headers, value)) {
        location_ = value;
    }
    std::vector<VString> cookies;
    // The capture runs to the end of the line, so attributes after the cookie's value are
    // included.
    if (RegexMatchGroups(u"Set-Cookie:\\b*{.+?}\\n", headers, cookies) && !cookies.empty()) {
        VString joined = receivedCookies_;
        for (const VString& cookie : cookies) {
            if (!joined.isEmpty()) {
                // Joins with one semicolon and a blank, whatever the text so far ends in. Cookies
                // a=1 and b=2 give a=1; b=2; and a later response with c=3 extends that to a=1;
                // b=2; c=3; because receivedCookies_ is added to, not replaced.
                joined.append(joined.data()[joined.length() - 1] == u';' ? u" " : u"; ");
            }
            joined.append(cookie);
        }
        joined = TrimCharacters(joined, u" ");
        if (joined.isEmpty() || joined.data()[joined.length() - 1] != u';') {
            joined.append(u";");
        }
        receivedCookies_ = joined;
    }
}

void WinHttpClient::decodeBody()
{
    const std::uint8_t* bytes = received_.data();
    std::u16string text;
    // Only the first five characters are compared; the length test keeps shorter names out.
    if (charset_.length() >= 5 && VeltrixFramework::Common::WideCompareNoCase(charset_.data(), u"utf-8", 5) == 0) {
        text = FromUtf8(bytes, receivedCount_);
    }
    // Covers every other charset, a missing one included. A UTF-8 body that gave no text stays
    // empty here too, since both decoders stop at the first zero byte.
    if (text.empty()) {
        text = FromCodePage(bytes, receivedCount_);
    }
    responseBody_ = text.c_str();
}

// Returns whether the body arrived to its end and reports a lack of buffer space separately in
// bufferFailed. The caller needs both, because running out of space while reading leaves the
// return value true.
bool WinHttpClient::readResponse(Http::Request& request, bool& bufferFailed)
{
    takeHeaders(WideFromUtf8(request.rawHeaders()));
    statusCode_ = WideFromUtf8(request.statusCode());

    received_.clear();
    receivedCount_ = 0;
    std::vector<std::uint8_t> buffer;
    try {
        buffer.assign(kFirstBodyBuffer, 0);
    } catch (const std::bad_alloc&) {
        bufferFailed = true;
        return false;
    }
    std::size_t total = 0;
    bool whole = true;
    std::vector<std::uint8_t> chunk;
    for (;;) {
        std::uint32_t available = 0;
        const std::uint32_t error = request.queryDataAvailable(&available);
        if (error != Http::ErrorSuccess) {
            // A body cut short or stalled: what arrived stays readable, but it is no response.
            lastError_ = error;
            whole = false;
            available = 0;
        }
        if (available == 0) {
            break;
        }
        if (progress_ != nullptr && contentLength_ != 0) {
            // Counts the bytes stored before this chunk; ReportProgress after the loop adds the
            // final figure.
            progress_(total * 100.0 / contentLength_);
        }
        chunk.assign(available + 1, 0);
        std::uint32_t read = 0;
        request.readData(chunk.data(), available, &read);
        std::size_t capacity = buffer.size();
        // The extra 1 keeps a zero byte behind the body. Doubling goes on until all fits: 25000
        // bytes take 10240 to 20480 and then to 40960.
        while (total + read + 1 > capacity) {
            capacity *= 2;
        }
        if (capacity != buffer.size()) {
            // The body buffer stops at the layer's limit: a larger body is a buffer failure.
            if (capacity > Http::kMaxResponseBody) {
                bufferFailed = true;
                break;
            }
            try {
                buffer.resize(capacity, 0);
            } catch (const std::bad_alloc&) {
                bufferFailed = true;
                break;
            }
        }
        std::memcpy(buffer.data() + total, chunk.data(), read);
        total += read;
    }
    received_ = std::move(buffer);
    // received_ is normally longer than the body, so readers must go by this count and not by the
    // vector's size.
    receivedCount_ = static_cast<std::uint32_t>(total);
    ReportProgress(receivedCount_);
    decodeBody();
    return whole;
}

// Returns true only for a response read to its end. Each call opens its own request on the shared
// session, and the settings are applied before the send loop.
bool WinHttpClient::SendRequest(const VString& verbText)
{
    if (url_.isEmpty()) {
        lastError_ = kErrorPathNotFound;
        return false;
    }
    std::string verb;
    // The request is opened with these fixed spellings rather than the caller's text; any verb but
    // these two is refused before the network is touched.
    if (verbText.compare(u"GET", 1) == 0) {
        verb = "GET";
    } else if (verbText.compare(u"POST", 1) == 0) {
        verb = "POST";
    } else {
        lastError_ = Http::ErrorInvalidParameter;
        return false;
    }
    std::uint32_t error = Http::ErrorSuccess;
    // The session is kept for later calls, so userAgent_ is read only when it is opened. The
    // timeouts are set again on each call, and a change to them reaches an existing session.
    if (session_ == nullptr) {
        session_ = Http::OpenSession(Utf8(userAgent_), &error);
        if (session_ == nullptr) {
            lastError_ = error;
            return false;
        }
    }
    session_->setTimeouts(Http::Timeouts{resolveTimeout_, connectTimeout_, sendTimeout_, receiveTimeout_});
    Http::Url parts;
    error = Http::CrackUrl(Utf8(url_), &parts);
    if (error != Http::ErrorSuccess) {
        lastError_ = error;
        return false;
    }
    hostName_ = WideFromUtf8(parts.host);
    std::unique_ptr<Http::Request> request = session_->openRequest(parts, verb, &error);
    if (request == nullptr) {
        lastError_ = error;
        return false;
    }
    // The result is not checked: the request is sent even when the credentials could not be set.
    if (useCredentials_) {
        ApplyCredentials(*request, userName_, password_);
    }
    if (ignoreCertificateErrors_ && parts.secure) {
        request->ignoreCertificateErrors();
    }

    bool received = false;
    bool bufferFailed = false;
    bool resentFor401 = false;
    int attempts = 0;
    while (attempts++ < 1) {
        // A refused header or proxy setting is noted in lastError_ but does not stop the send, so
        // a true result can come with lastError_ set.
        if (!extraHeaders_.isEmpty() && (error = request->addHeaders(Utf8(extraHeaders_))) != Http::ErrorSuccess) {
            lastError_ = error;
        }
        if (!cookiesToSend_.isEmpty() &&
            (error = request->addHeaders("Cookie: " + Utf8(cookiesToSend_))) != Http::ErrorSuccess) {
            lastError_ = error;
        }
        if (!proxy_.isEmpty()) {
            if ((error = request->setProxy(Utf8(proxy_), "")) != Http::ErrorSuccess) {
                lastError_ = error;
            }
            // The password is used only together with a user name, and both only when a proxy is
            // set.
            if (!proxyUserName_.isEmpty()) {
                if ((error = request->setProxyUserName(Utf8(proxyUserName_))) != Http::ErrorSuccess) {
                    lastError_ = error;
                }
                if (!proxyPassword_.isEmpty() &&
                    (error = request->setProxyPassword(Utf8(proxyPassword_))) != Http::ErrorSuccess) {
                    lastError_ = error;
                }
            }
        }
        for (;;) {
            received = false;
            error = request->send(requestBody_.get(), requestBodyLength_);
            if (error != Http::ErrorSuccess) {
                lastError_ = error;
                // The user's proxy settings serve a second send.
                Http::ProxySettings settings;
                error = Http::UserProxySettings(parts.secure, &settings);
                if (error != Http::ErrorSuccess) {
                    lastError_ = error;
                    break;
                }
                if (!settings.autoConfigUrl.empty()) {
                    lastError_ = Http::ErrorAutoDetectionFailed; // no automatic configuration here
                    break;
                }
                // Without a usable proxy there is nothing to retry with, and lastError_ still
                // holds the error of the first send.
                if (settings.proxy.empty() || settings.proxy.size() > kMaxProxyUnits ||
                    settings.bypass.size() > kMaxProxyUnits) {
                    break;
                }
                // When this second send works, control falls through to receiveResponse just as
                // after a first success.
                if ((error = request->setProxy(settings.proxy, settings.bypass)) != Http::ErrorSuccess ||
                    (error = request->send(requestBody_.get(), requestBodyLength_)) != Http::ErrorSuccess) {
                    lastError_ = error;
                    break;
                }
            }
            error = request->receiveResponse();
            if (error != Http::ErrorSuccess) {
                lastError_ = error;
            } else {
                received = readResponse(*request, bufferFailed);
                // A GET body with an opening html tag but no closing one counts as cut short, even
                // though the transfer ended normally. The emptiness tests are needed because
                // RegexMatchGroups also returns true when nothing matched. POST responses are not
                // checked.
                if (received && !bufferFailed && verb == "GET") {
                    std::vector<VString> found;
                    if (RegexMatchGroups(u"{<html>}", responseBody_, found) && !found.empty() &&
                        (!RegexMatchGroups(u"{</html>}", responseBody_, found) || found.empty())) {
                        lastError_ = kErrorInvalidData;
                        received = false;
                    }
                }
            }
            // One resend for a 401 in this call; a second 401 is the response.
            if (statusCode_.equals(u"401") && !resentFor401) {
                resentFor401 = true;
                if (useCredentials_) {
                    ApplyCredentials(*request, userName_, password_);
                }
                received = false;
                --attempts;
                // Goes back to the send within the same request, past the code that adds headers,
                // cookies and the proxy, so they are not added again here.
                continue;
            }
            break;
        }
        if (received) {
            break;
        }
    }
    // Both tests are needed: when the body outgrows its buffer, readResponse can still report it
    // as whole.
    return received && !bufferFailed;
}

} // namespace DeviceIOLib
