#pragma once
// HTTP and HTTPS exchanges in the steps a WinHTTP client takes: a session (user agent,
// time-outs), a request of one URL and verb, headers, credentials and proxy set on it, then
// send, receive the response, read its headers, status and body. Every call answers an error
// in WinHTTP's numbering (0 for success).
//
// The Linux implementation runs the whole transfer (redirects included) inside send, over
// libcurl. A failure to resolve the host, to connect or to set up TLS fails the send, so that
// the caller may try again through a proxy; a later failure fails receiveResponse (no complete
// response head arrived) or, once the head came, the body read (queryDataAvailable answers it
// after the bytes that did arrive). Behaviour that callers rely on:
//   - no proxy unless one is set on the request; userProxySettings reports the user's own
//     (http_proxy, https_proxy, no_proxy) for a caller that wants to retry through it;
//   - HTTP/1.1 only; "Accept: */*"; no "Expect:" header; a POST carries no Content-Type of the
//     transport's own; Basic credentials only when set;
//   - up to 10 redirects, never from https to http (the redirect is then the response);
//   - the connect time-out covers name resolution; the send and receive time-outs are idle
//     limits (no byte moved for that long: ErrorTimeout);
//   - certificates are verified unless ignoreCertificateErrors was called;
//   - the body kept is at most kMaxResponseBody + 1 bytes: a reader sees that it is too long.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "Platform/Service.h"

namespace Platform::Http {

inline constexpr std::uint32_t ErrorSuccess = 0;
inline constexpr std::uint32_t ErrorNotEnoughMemory = 8;
inline constexpr std::uint32_t ErrorInvalidParameter = 87;
inline constexpr std::uint32_t ErrorTimeout = 12002;               // ERROR_WINHTTP_TIMEOUT
inline constexpr std::uint32_t ErrorInternal = 12004;              // ERROR_WINHTTP_INTERNAL_ERROR
inline constexpr std::uint32_t ErrorInvalidUrl = 12005;            // ERROR_WINHTTP_INVALID_URL
inline constexpr std::uint32_t ErrorUnrecognizedScheme = 12006;    // ERROR_WINHTTP_UNRECOGNIZED_SCHEME
inline constexpr std::uint32_t ErrorNameNotResolved = 12007;       // ERROR_WINHTTP_NAME_NOT_RESOLVED
inline constexpr std::uint32_t ErrorIncorrectHandleState = 12019;  // ERROR_WINHTTP_INCORRECT_HANDLE_STATE
inline constexpr std::uint32_t ErrorCannotConnect = 12029;         // ERROR_WINHTTP_CANNOT_CONNECT
inline constexpr std::uint32_t ErrorConnectionError = 12030;       // ERROR_WINHTTP_CONNECTION_ERROR
inline constexpr std::uint32_t ErrorInvalidServerResponse = 12152; // ERROR_WINHTTP_INVALID_SERVER_RESPONSE
inline constexpr std::uint32_t ErrorRedirectFailed = 12156;        // ERROR_WINHTTP_REDIRECT_FAILED
inline constexpr std::uint32_t ErrorAutoDetectionFailed = 12180;   // ERROR_WINHTTP_AUTODETECTION_FAILED
inline constexpr std::uint32_t ErrorSecureFailure = 12175;         // ERROR_WINHTTP_SECURE_FAILURE

// The most body bytes a caller takes from one response.
inline constexpr std::size_t kMaxResponseBody = 64u * 1024u * 1024u;

// The parts of an http:// or https:// URL (UTF-8). host is without brackets and keeps an IPv6
// zone ("fe80::1%4"); path includes the query and is "/" when the URL has none.
struct Url {
    bool secure = false;
    std::string host;
    std::uint16_t port = 0;
    std::string path;
};

// Splits url. ErrorUnrecognizedScheme for a scheme other than http and https, ErrorInvalidUrl
// for anything else that does not split (no host, a bad port, a host over 259 or a path over
// 1299 characters).
std::uint32_t CrackUrl(std::string_view url, Url* parts);

// Milliseconds; 0 means no limit.
struct Timeouts {
    std::uint32_t resolve = 0;
    std::uint32_t connect = 0;
    std::uint32_t send = 0;
    std::uint32_t receive = 0;
};

// The user's proxy settings: an automatic configuration URL, or a proxy ("host:port" or a URL)
// with the hosts that bypass it; all empty when the user has none.
struct ProxySettings {
    std::string autoConfigUrl;
    std::string proxy;
    std::string bypass;
};

class Request {
public:
    virtual ~Request() = default;
    // Adds header lines separated by CR LF; a header the request has already gets the new value
    // after "; ". ErrorInvalidParameter for a line without a name and a colon (the others
    // are added).
    virtual std::uint32_t addHeaders(std::string_view lines) = 0;
    // The proxy of the later sends (empty: none) and the hosts that bypass it.
    virtual std::uint32_t setProxy(std::string_view proxy, std::string_view bypass) = 0;
    virtual std::uint32_t setProxyUserName(std::string_view userName) = 0;
    virtual std::uint32_t setProxyPassword(std::string_view password) = 0;
    // Basic credentials for the server.
    virtual std::uint32_t setCredentials(std::string_view userName, std::string_view password) = 0;
    // Accept any certificate of an HTTPS server.
    virtual void ignoreCertificateErrors() = 0;
    // Sends the request with length bytes of body (a POST's; null and 0 for none) and runs the
    // exchange. May be called again for the same request (a resend).
    virtual std::uint32_t send(const std::uint8_t* body, std::size_t length) = 0;
    // Whether the response head of the last send arrived.
    virtual std::uint32_t receiveResponse() = 0;
    // The response's status line and header lines, each ending in CR LF, and a CR LF after them.
    virtual std::string rawHeaders() const = 0;
    // The status code as decimal text ("200").
    virtual std::string statusCode() const = 0;
    // How many body bytes can be read now (0 at the end). When the body was cut short or timed
    // out, the error is answered once the bytes that arrived have been read.
    virtual std::uint32_t queryDataAvailable(std::uint32_t* amount) = 0;
    // Reads up to size body bytes into buffer.
    virtual std::uint32_t readData(std::uint8_t* buffer, std::uint32_t size, std::uint32_t* read) = 0;
};

class Session {
public:
    virtual ~Session() = default;
    virtual void setTimeouts(const Timeouts& timeouts) = 0;
    // A request of verb ("GET" or "POST") towards url; null with the error in *error.
    virtual std::unique_ptr<Request> openRequest(const Url& url, std::string_view verb, std::uint32_t* error) = 0;
};

// The exchanges as a replaceable service (Platform/Service.h).
class HttpService {
public:
    virtual ~HttpService() = default;
    virtual std::unique_ptr<Session> openSession(std::string_view userAgent, std::uint32_t* error) = 0;
    // The user's proxy settings for a URL of that scheme.
    virtual std::uint32_t userProxySettings(bool secure, ProxySettings* settings) = 0;
};

std::unique_ptr<Session> OpenSession(std::string_view userAgent, std::uint32_t* error);
std::uint32_t UserProxySettings(bool secure, ProxySettings* settings);

// The certificate authorities that HTTPS servers are checked against: a PEM file, or the
// system's own when empty (the default). For tests, which bring their own authority.
void SetTrustedCAFile(const std::string& path);

} // namespace Platform::Http
