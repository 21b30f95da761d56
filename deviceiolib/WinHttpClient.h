#pragma once
// One HTTP or HTTPS exchange (a GET or a POST) and everything it produced: the raw response
// headers, the status code text, the response bytes and their decoded text, the charset, the
// Content-Length value, the cookies the server set and a Location value. Runs synchronously on
// the caller's thread over the host's HTTP layer (Platform/Http.h); used by one thread at a time.

#include <cstdint>
#include <memory>
#include <vector>

#include "Cmn/Common/VString.h"
#include "Platform/Http.h"

namespace DeviceIOLib {

// The regular-expression helper of the client. The pattern's braces delimit capture groups,
// "\b" stands for a blank (space or tab) and "\n" for a line end (CR, or an optional CR then LF);
// letter case is ignored. matches receives the first group of every match, from the start of
// text on, each distinct text (compared ignoring case) once, in the order of first appearance.
// False for an empty pattern or text and for a pattern that does not parse; true otherwise, also
// when nothing matched.
bool RegexMatchGroups(const VeltrixFramework::Common::VString& pattern, const VeltrixFramework::Common::VString& text,
                      std::vector<VeltrixFramework::Common::VString>& matches);

// text without the leading and trailing units that belong to set.
VeltrixFramework::Common::VString TrimCharacters(const VeltrixFramework::Common::VString& text, const char16_t* set);

class WinHttpClient {
public:
    using ProgressCallback = void (*)(double percent);

    explicit WinHttpClient(VeltrixFramework::Common::VString url);
    ~WinHttpClient();
    WinHttpClient(const WinHttpClient&) = delete;
    WinHttpClient& operator=(const WinHttpClient&) = delete;

    // Settings of the next send.
    void SetUrl(const VeltrixFramework::Common::VString& url) { url_ = url; }
    // Takes effect when the session is opened, at the first send.
    void SetUserAgent(const VeltrixFramework::Common::VString& userAgent) { userAgent_ = userAgent; }
    void SetTimeouts(std::uint32_t resolveMs, std::uint32_t connectMs, std::uint32_t sendMs, std::uint32_t receiveMs);
    // A copy of length bytes (null: no body).
    void SetRequestBody(const std::uint8_t* data, std::uint32_t length);
    void ReleaseRequestBody();
    void SetAdditionalRequestHeaders(const VeltrixFramework::Common::VString& headers) { extraHeaders_ = headers; }
    void SetRequestCookies(const VeltrixFramework::Common::VString& cookies) { cookiesToSend_ = cookies; }
    // A proxy name of at most 259 characters (a longer one is refused: false).
    bool SetProxy(const VeltrixFramework::Common::VString& proxy, const VeltrixFramework::Common::VString& userName,
                  const VeltrixFramework::Common::VString& password);
    void SetProgressCallback(ProgressCallback callback) { progress_ = callback; }
    void SetIgnoreCertificateErrors(bool ignore) { ignoreCertificateErrors_ = ignore; }
    // With fixed, the charset is not taken from the headers.
    void SetCharset(bool fixed, const VeltrixFramework::Common::VString& charset);
    bool SetCredentials(bool use, const VeltrixFramework::Common::VString& userName,
                        const VeltrixFramework::Common::VString& password);

    // One exchange with verb ("GET" or "POST", any letter case). True when a response was
    // received whole (any status, also 401 or 404) and, for a GET, an opened <html> page is
    // closed; false with the error in GetLastError otherwise.
    bool SendRequest(const VeltrixFramework::Common::VString& verb);

    VeltrixFramework::Common::VString GetResponseHeaders() const { return responseHeaders_; }
    VeltrixFramework::Common::VString GetResponseBody() const { return responseBody_; }
    const std::uint8_t* GetRawResponseContent() const { return received_.empty() ? nullptr : received_.data(); }
    std::uint32_t GetRawResponseReceivedContentLength() const { return receivedCount_; }
    // The Content-Length value (saturated at 2^32 - 1); 0 when none came.
    std::uint32_t GetRawResponseContentLength() const { return contentLength_; }
    const VeltrixFramework::Common::VString& GetResponseStatusCode() const { return statusCode_; }
    const VeltrixFramework::Common::VString& GetResponseCharset() const { return charset_; }
    const VeltrixFramework::Common::VString& GetResponseCookies() const { return receivedCookies_; }
    const VeltrixFramework::Common::VString& GetResponseLocation() const { return location_; }
    const VeltrixFramework::Common::VString& GetHostName() const { return hostName_; }
    std::uint32_t GetLastError() const { return lastError_; }

    // Basic credentials for the request's server; answers whether they were set.
    bool ApplyCredentials(Platform::Http::Request& request, const VeltrixFramework::Common::VString& userName,
                          const VeltrixFramework::Common::VString& password);
    // Tells the progress callback bytes × 100 ÷ content length; false (nothing called) without
    // a callback or a content length.
    bool ReportProgress(std::uint32_t bytesReceived);

private:
    // Sub-steps after a send: headers, status, body, decoding. False when the body could not be
    // read whole (its error is the last error) or did not fit.
    bool readResponse(Platform::Http::Request& request, bool& bufferFailed);
    void takeHeaders(const VeltrixFramework::Common::VString& headers);
    void decodeBody();

    std::unique_ptr<Platform::Http::Session> session_;
    bool ignoreCertificateErrors_ = false;
    VeltrixFramework::Common::VString url_;
    VeltrixFramework::Common::VString hostName_;
    VeltrixFramework::Common::VString responseHeaders_;
    VeltrixFramework::Common::VString responseBody_;
    VeltrixFramework::Common::VString charset_;
    std::vector<std::uint8_t> received_;
    std::uint32_t receivedCount_ = 0;
    ProgressCallback progress_ = nullptr;
    std::uint32_t contentLength_ = 0;
    VeltrixFramework::Common::VString receivedCookies_;
    VeltrixFramework::Common::VString cookiesToSend_;
    std::unique_ptr<std::uint8_t[]> requestBody_;
    std::uint32_t requestBodyLength_ = 0;
    VeltrixFramework::Common::VString extraHeaders_;
    VeltrixFramework::Common::VString proxy_;
    std::uint32_t lastError_ = 0;
    VeltrixFramework::Common::VString statusCode_;
    VeltrixFramework::Common::VString userAgent_;
    bool charsetFixed_ = false;
    VeltrixFramework::Common::VString proxyUserName_;
    VeltrixFramework::Common::VString proxyPassword_;
    VeltrixFramework::Common::VString location_;
    std::uint32_t resolveTimeout_ = 0;
    std::uint32_t connectTimeout_ = 6000;
    std::uint32_t sendTimeout_ = 6000;
    std::uint32_t receiveTimeout_ = 6000;
    bool useCredentials_ = false;
    VeltrixFramework::Common::VString userName_;
    VeltrixFramework::Common::VString password_;
};

} // namespace DeviceIOLib
