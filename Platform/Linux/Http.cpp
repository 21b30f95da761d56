// HTTP exchanges over libcurl easy handles (one per session, so that its connections serve the
// session's later requests).
#include "Platform/Http.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace Platform {

namespace Http {

namespace {

constexpr std::size_t kMaxHostUnits = 259;
constexpr std::size_t kMaxPathUnits = 1299;
constexpr int kMaxRedirects = 10;
// The body is handed to readers in pieces of at most this many bytes.
constexpr std::uint32_t kReadPiece = 64 * 1024;

std::mutex& CAFileLock()
{
    static std::mutex lock;
    return lock;
}

std::string& CAFile()
{
    static std::string* file = new std::string;
    return *file;
}

std::string TrustedCAFile()
{
    std::lock_guard<std::mutex> guard(CAFileLock());
    return CAFile();
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool StartsWithNoCase(std::string_view text, std::string_view prefix)
{
    if (text.size() < prefix.size()) {
        return false;
    }
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (Lower(text[i]) != Lower(prefix[i])) {
            return false;
        }
    }
    return true;
}

bool EqualNoCase(std::string_view a, std::string_view b) { return a.size() == b.size() && StartsWithNoCase(a, b); }

std::string_view Trimmed(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
        text.remove_suffix(1);
    }
    return text;
}

// The URL libcurl is given: an IPv6 host in brackets with its zone written as %25 and the zone.
std::string TransportUrl(const Url& url)
{
    std::string text = url.secure ? "https://" : "http://";
    if (url.host.find(':') != std::string::npos) {
        std::string host = url.host;
        const std::size_t percent = host.find('%');
        if (percent != std::string::npos && host.compare(percent, 3, "%25") != 0) {
            host.insert(percent + 1, "25");
        }
        text += "[" + host + "]";
    } else {
        text += url.host;
    }
    text += ":" + std::to_string(url.port);
    text += url.path;
    return text;
}

std::uint32_t MapCurlError(CURLcode code)
{
    switch (code) {
    case CURLE_OK:
        return ErrorSuccess;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return ErrorNameNotResolved;
    case CURLE_COULDNT_CONNECT:
        return ErrorCannotConnect;
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_ABORTED_BY_CALLBACK:
        return ErrorTimeout;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_USE_SSL_FAILED:
        return ErrorSecureFailure;
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
        return ErrorConnectionError;
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_BAD_CONTENT_ENCODING:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
        return ErrorInvalidServerResponse;
    case CURLE_URL_MALFORMAT:
        return ErrorInvalidUrl;
    case CURLE_UNSUPPORTED_PROTOCOL:
        return ErrorUnrecognizedScheme;
    case CURLE_OUT_OF_MEMORY:
        return ErrorNotEnoughMemory;
    default:
        return ErrorInternal;
    }
}

bool IsSecureFailure(CURLcode code) { return MapCurlError(code) == ErrorSecureFailure; }

class CurlSession;

class CurlRequest final : public Request {
public:
    CurlRequest(CurlSession& session, Url url, std::string verb) : session_(session), url_(std::move(url)), verb_(verb)
    {
    }

    std::uint32_t addHeaders(std::string_view lines) override;
    std::uint32_t setProxy(std::string_view proxy, std::string_view bypass) override
    {
        proxy_ = proxy;
        bypass_ = bypass;
        return ErrorSuccess;
    }
    std::uint32_t setProxyUserName(std::string_view userName) override
    {
        proxyUser_ = userName;
        return ErrorSuccess;
    }
    std::uint32_t setProxyPassword(std::string_view password) override
    {
        proxyPassword_ = password;
        return ErrorSuccess;
    }
    std::uint32_t setCredentials(std::string_view userName, std::string_view password) override
    {
        useCredentials_ = true;
        user_ = userName;
        password_ = password;
        return ErrorSuccess;
    }
    void ignoreCertificateErrors() override { insecure_ = true; }
    std::uint32_t send(const std::uint8_t* body, std::size_t length) override;
    std::uint32_t receiveResponse() override { return sent_ ? receiveError_ : ErrorIncorrectHandleState; }
    std::string rawHeaders() const override { return headers_; }
    std::string statusCode() const override { return status_ == 0 ? std::string() : std::to_string(status_); }
    std::uint32_t queryDataAvailable(std::uint32_t* amount) override;
    std::uint32_t readData(std::uint8_t* buffer, std::uint32_t size, std::uint32_t* read) override;

private:
    // One transfer of url with verb; answers libcurl's result.
    // sameOrigin: the URL's scheme, host and port are the request's own; else the credentials,
    // the Authorization and the Cookie headers stay behind (a redirect elsewhere gets none).
    CURLcode transfer(const std::string& url, bool post, const std::uint8_t* body, std::size_t length,
                      bool sameOrigin);
    void resetResponse();

    static std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* self);
    static std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* self);
    static int OnProgress(void* self, curl_off_t downloadTotal, curl_off_t downloaded, curl_off_t uploadTotal,
                          curl_off_t uploaded);
    static int OnConnected(void* self, char* primaryIp, char* localIp, int primaryPort, int localPort);

    CurlSession& session_;
    const Url url_;
    const std::string verb_;
    std::vector<std::pair<std::string, std::string>> requestHeaders_;
    std::string proxy_;
    std::string bypass_;
    std::string proxyUser_;
    std::string proxyPassword_;
    bool useCredentials_ = false;
    std::string user_;
    std::string password_;
    bool insecure_ = false;

    // The last send's outcome.
    bool sent_ = false;
    std::uint32_t receiveError_ = ErrorSuccess;
    std::uint32_t bodyError_ = ErrorSuccess;
    std::string headers_;
    bool headComplete_ = false;
    long status_ = 0;
    std::string body_;
    std::size_t readPosition_ = 0;
    bool bodyLimitReached_ = false;

    // The running transfer's watch over its idle limits.
    bool connected_ = false;
    bool timedOut_ = false;
    curl_off_t uploadLength_ = 0;
    curl_off_t movedBytes_ = 0;
    std::chrono::steady_clock::time_point lastMove_;
};

class CurlSession final : public Session {
public:
    CurlSession(CURL* handle, std::string userAgent) : handle_(handle), userAgent_(std::move(userAgent)) {}
    ~CurlSession() override { curl_easy_cleanup(handle_); }
    void setTimeouts(const Timeouts& timeouts) override { timeouts_ = timeouts; }
    std::unique_ptr<Request> openRequest(const Url& url, std::string_view verb, std::uint32_t* error) override
    {
        if (verb != "GET" && verb != "POST") {
            *error = ErrorInvalidParameter;
            return nullptr;
        }
        *error = ErrorSuccess;
        return std::make_unique<CurlRequest>(*this, url, std::string(verb));
    }

    CURL* handle() const noexcept { return handle_; }
    const std::string& userAgent() const noexcept { return userAgent_; }
    const Timeouts& timeouts() const noexcept { return timeouts_; }

private:
    CURL* const handle_;
    const std::string userAgent_;
    Timeouts timeouts_;
};

std::uint32_t CurlRequest::addHeaders(std::string_view lines)
{
    std::uint32_t result = ErrorSuccess;
    while (!lines.empty()) {
        std::size_t end = lines.find('\n');
        std::string_view line = lines.substr(0, end);
        lines = end == std::string_view::npos ? std::string_view() : lines.substr(end + 1);
        line = Trimmed(line);
        if (line.empty()) {
            continue;
        }
        const std::size_t colon = line.find(':');
        const std::string_view name = colon == std::string_view::npos ? std::string_view() : Trimmed(line.substr(0, colon));
        if (name.empty() || name.find_first_of(" \t\r") != std::string_view::npos) {
            result = ErrorInvalidParameter;
            continue;
        }
        const std::string_view value = Trimmed(line.substr(colon + 1));
        auto same = std::find_if(requestHeaders_.begin(), requestHeaders_.end(),
                                 [&](const auto& header) { return EqualNoCase(header.first, name); });
        if (same == requestHeaders_.end()) {
            requestHeaders_.emplace_back(std::string(name), std::string(value));
        } else {
            same->second += "; ";
            same->second += value;
        }
    }
    return result;
}

void CurlRequest::resetResponse()
{
    headers_.clear();
    headComplete_ = false;
    status_ = 0;
    body_.clear();
    readPosition_ = 0;
    bodyLimitReached_ = false;
}

std::size_t CurlRequest::OnHeader(char* data, std::size_t size, std::size_t count, void* self)
{
    CurlRequest& request = *static_cast<CurlRequest*>(self);
    const std::string_view line(data, size * count);
    if (StartsWithNoCase(line, "HTTP/")) {
        // A new response (after an interim one): only the last response's head is kept.
        request.resetResponse();
        const std::size_t blank = line.find(' ');
        if (blank != std::string_view::npos) {
            request.status_ = std::strtol(std::string(line.substr(blank + 1, 3)).c_str(), nullptr, 10);
        }
    }
    request.headers_.append(line);
    if ((line == "\r\n" || line == "\n") && request.status_ >= 200) {
        request.headComplete_ = true;
    }
    return size * count;
}

std::size_t CurlRequest::OnBody(char* data, std::size_t size, std::size_t count, void* self)
{
    CurlRequest& request = *static_cast<CurlRequest*>(self);
    const std::size_t bytes = size * count;
    // One byte beyond the limit is kept, so that a reader sees that the body does not fit.
    const std::size_t room = kMaxResponseBody + 1 - request.body_.size();
    if (bytes > room) {
        request.body_.append(data, room);
        request.bodyLimitReached_ = true;
        return 0;
    }
    request.body_.append(data, bytes);
    return bytes;
}

int CurlRequest::OnConnected(void* self, char*, char*, int, int)
{
    CurlRequest& request = *static_cast<CurlRequest*>(self);
    request.connected_ = true;
    request.lastMove_ = std::chrono::steady_clock::now();
    return CURL_PREREQFUNC_OK;
}

int CurlRequest::OnProgress(void* self, curl_off_t, curl_off_t downloaded, curl_off_t, curl_off_t uploaded)
{
    CurlRequest& request = *static_cast<CurlRequest*>(self);
    if (!request.connected_) {
        return 0; // the connect time-out watches this part
    }
    const auto now = std::chrono::steady_clock::now();
    if (downloaded + uploaded != request.movedBytes_) {
        request.movedBytes_ = downloaded + uploaded;
        request.lastMove_ = now;
        return 0;
    }
    const Timeouts& timeouts = request.session_.timeouts();
    const std::uint32_t limit = uploaded < request.uploadLength_ ? timeouts.send : timeouts.receive;
    if (limit != 0 && now - request.lastMove_ >= std::chrono::milliseconds(limit)) {
        request.timedOut_ = true;
        return 1;
    }
    return 0;
}

CURLcode CurlRequest::transfer(const std::string& url, bool post, const std::uint8_t* body, std::size_t length,
                              bool sameOrigin)
{
    CURL* const curl = session_.handle();
    curl_easy_reset(curl);
    resetResponse();
    connected_ = false;
    timedOut_ = false;
    movedBytes_ = 0;
    uploadLength_ = post ? static_cast<curl_off_t>(length) : 0;

    curl_slist* headers = nullptr;
    bool hasContentType = false;
    for (const auto& [name, value] : requestHeaders_) {
        if (!sameOrigin && (EqualNoCase(name, "Authorization") || EqualNoCase(name, "Cookie"))) {
            continue;
        }
        hasContentType = hasContentType || EqualNoCase(name, "Content-Type");
        headers = curl_slist_append(headers, (name + ": " + value).c_str());
    }
    headers = curl_slist_append(headers, "Expect:");
    headers = curl_slist_append(headers, "Accept: */*");
    if (post && !hasContentType) {
        headers = curl_slist_append(headers, "Content-Type:");
    }

    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, session_.userAgent().c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    if (post) {
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(length));
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body != nullptr ? reinterpret_cast<const char*>(body) : "");
    } else {
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    }
    // The transport would read http_proxy and its kind itself: the request's own proxy only.
    curl_easy_setopt(curl, CURLOPT_PROXY, proxy_.c_str());
    if (!proxy_.empty()) {
        curl_easy_setopt(curl, CURLOPT_NOPROXY, bypass_.c_str());
        if (!proxyUser_.empty()) {
            curl_easy_setopt(curl, CURLOPT_PROXYUSERNAME, proxyUser_.c_str());
            curl_easy_setopt(curl, CURLOPT_PROXYPASSWORD, proxyPassword_.c_str());
        }
    }
    if (useCredentials_ && sameOrigin) {
        curl_easy_setopt(curl, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
        curl_easy_setopt(curl, CURLOPT_USERNAME, user_.c_str());
        curl_easy_setopt(curl, CURLOPT_PASSWORD, password_.c_str());
    }
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, insecure_ ? 0L : 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, insecure_ ? 0L : 2L);
    const std::string caFile = TrustedCAFile();
    if (!caFile.empty()) {
        curl_easy_setopt(curl, CURLOPT_CAINFO, caFile.c_str());
    }
    const Timeouts& timeouts = session_.timeouts();
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeouts.connect));
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &CurlRequest::OnHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &CurlRequest::OnBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(curl, CURLOPT_PREREQFUNCTION, &CurlRequest::OnConnected);
    curl_easy_setopt(curl, CURLOPT_PREREQDATA, this);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &CurlRequest::OnProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, this);

    const CURLcode code = curl_easy_perform(curl);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
    curl_slist_free_all(headers);
    return code;
}

std::uint32_t CurlRequest::send(const std::uint8_t* body, std::size_t length)
{
    sent_ = false;
    receiveError_ = ErrorSuccess;
    bodyError_ = ErrorSuccess;
    std::string url = TransportUrl(url_);
    bool secure = url_.secure;
    bool post = verb_ == "POST";
    bool sameOrigin = true;
    for (int redirects = 0;; ++redirects) {
        const CURLcode code = transfer(url, post, body, length, sameOrigin);
        // Our own stop at the body limit is no failure of the exchange.
        const bool failed = code != CURLE_OK && !(code == CURLE_WRITE_ERROR && bodyLimitReached_);
        if (failed) {
            const std::uint32_t error = timedOut_ ? ErrorTimeout : MapCurlError(code);
            if (redirects == 0 && (!connected_ || IsSecureFailure(code))) {
                return error; // not sent: resolution, connection or TLS
            }
            sent_ = true;
            if (headComplete_) {
                bodyError_ = error;
            } else {
                receiveError_ = error;
            }
            return ErrorSuccess;
        }
        sent_ = true;
        char* location = nullptr;
        if (status_ < 300 || status_ > 399 || bodyLimitReached_ ||
            curl_easy_getinfo(session_.handle(), CURLINFO_REDIRECT_URL, &location) != CURLE_OK || location == nullptr) {
            return ErrorSuccess;
        }
        const std::string next = location;
        const bool nextSecure = StartsWithNoCase(next, "https://");
        if (!nextSecure && !StartsWithNoCase(next, "http://")) {
            return ErrorSuccess;
        }
        // Never from HTTPS down to HTTP: the redirect itself is the response.
        if (secure && !nextSecure) {
            return ErrorSuccess;
        }
        if (redirects == kMaxRedirects) {
            receiveError_ = ErrorRedirectFailed;
            return ErrorSuccess;
        }
        // 301, 302 and 303 turn a POST into a GET without body; 307 and 308 repeat it.
        if (post && (status_ == 301 || status_ == 302 || status_ == 303)) {
            post = false;
        }
        Url nextParts;
        sameOrigin = sameOrigin && CrackUrl(next, &nextParts) == ErrorSuccess && nextParts.secure == url_.secure &&
                     EqualNoCase(nextParts.host, url_.host) && nextParts.port == url_.port;
        url = next;
        secure = nextSecure;
    }
}

std::uint32_t CurlRequest::queryDataAvailable(std::uint32_t* amount)
{
    *amount = 0;
    if (!sent_ || !headComplete_) {
        return ErrorIncorrectHandleState;
    }
    const std::size_t left = body_.size() - readPosition_;
    if (left == 0) {
        return bodyError_;
    }
    *amount = static_cast<std::uint32_t>(std::min<std::size_t>(left, kReadPiece));
    return ErrorSuccess;
}

std::uint32_t CurlRequest::readData(std::uint8_t* buffer, std::uint32_t size, std::uint32_t* read)
{
    const std::size_t count = std::min<std::size_t>(size, body_.size() - readPosition_);
    std::memcpy(buffer, body_.data() + readPosition_, count);
    readPosition_ += count;
    *read = static_cast<std::uint32_t>(count);
    return ErrorSuccess;
}

class HostHttp final : public HttpService {
public:
    std::unique_ptr<Session> openSession(std::string_view userAgent, std::uint32_t* error) override
    {
        CURL* handle = curl_easy_init();
        if (handle == nullptr) {
            *error = ErrorInternal;
            return nullptr;
        }
        *error = ErrorSuccess;
        return std::make_unique<CurlSession>(handle, std::string(userAgent));
    }

    std::uint32_t userProxySettings(bool secure, ProxySettings* settings) override
    {
        *settings = ProxySettings();
        const char* proxy = std::getenv(secure ? "https_proxy" : "http_proxy");
        if (proxy == nullptr && secure) {
            proxy = std::getenv("HTTPS_PROXY");
        }
        const char* bypass = std::getenv("no_proxy");
        if (bypass == nullptr) {
            bypass = std::getenv("NO_PROXY");
        }
        if (proxy != nullptr) {
            settings->proxy = proxy;
        }
        if (bypass != nullptr) {
            settings->bypass = bypass;
        }
        return ErrorSuccess;
    }
};

ServiceSlot<HttpService>& Slot()
{
    return HostServiceSlot<HttpService, HostHttp>();
}

} // namespace

std::uint32_t CrackUrl(std::string_view url, Url* parts)
{
    Url result;
    const std::size_t schemeEnd = url.find("://");
    if (schemeEnd == std::string_view::npos) {
        return ErrorInvalidUrl;
    }
    const std::string_view scheme = url.substr(0, schemeEnd);
    if (EqualNoCase(scheme, "https")) {
        result.secure = true;
        result.port = 443;
    } else if (EqualNoCase(scheme, "http")) {
        result.port = 80;
    } else {
        return ErrorUnrecognizedScheme;
    }
    std::string_view rest = url.substr(schemeEnd + 3);
    const std::size_t authorityEnd = rest.find_first_of("/?#");
    std::string_view authority = rest.substr(0, authorityEnd);
    result.path = authorityEnd == std::string_view::npos ? "/" : std::string(rest.substr(authorityEnd));
    if (result.path.front() != '/') {
        result.path.insert(0, "/");
    }
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
        authority.remove_prefix(at + 1);
    }
    std::string_view port;
    if (!authority.empty() && authority.front() == '[') {
        const std::size_t close = authority.find(']');
        if (close == std::string_view::npos) {
            return ErrorInvalidUrl;
        }
        result.host = std::string(authority.substr(1, close - 1));
        const std::string_view after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':') {
                return ErrorInvalidUrl;
            }
            port = after.substr(1);
        }
    } else {
        const std::size_t colon = authority.rfind(':');
        result.host = std::string(authority.substr(0, colon));
        if (colon != std::string_view::npos) {
            port = authority.substr(colon + 1);
        }
    }
    if (result.host.empty() || result.host.size() > kMaxHostUnits || result.path.size() > kMaxPathUnits) {
        return ErrorInvalidUrl;
    }
    if (!port.empty()) {
        unsigned long number = 0;
        for (const char c : port) {
            if (c < '0' || c > '9' || number > 65535) {
                return ErrorInvalidUrl;
            }
            number = number * 10 + static_cast<unsigned long>(c - '0');
        }
        if (number == 0 || number > 65535) {
            return ErrorInvalidUrl;
        }
        result.port = static_cast<std::uint16_t>(number);
    }
    *parts = std::move(result);
    return ErrorSuccess;
}

std::unique_ptr<Session> OpenSession(std::string_view userAgent, std::uint32_t* error)
{
    return Slot().get().openSession(userAgent, error);
}

std::uint32_t UserProxySettings(bool secure, ProxySettings* settings)
{
    return Slot().get().userProxySettings(secure, settings);
}

void SetTrustedCAFile(const std::string& path)
{
    std::lock_guard<std::mutex> guard(CAFileLock());
    CAFile() = path;
}

} // namespace Http

template <>
Http::HttpService* InstallService<Http::HttpService>(Http::HttpService* replacement) noexcept
{
    return Http::Slot().install(replacement);
}

} // namespace Platform
