// The HTTP reads and writes of the network device protocol and its client against the lab's
// web servers (tests/DeviceIO/http_device.py): a device serving HTTP and HTTPS with an SNMP
// agent beside, a device serving only HTTPS, an address where nothing listens, and a second
// server that serves as a proxy. The HTTPS certificate and its authority are made with openssl
// for the run.
#include <gtest/gtest.h>

#include <net/if.h>
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Platform/Http.h"
#include "deviceiolib/DeviceProtocolNetwork.h"
#include "deviceiolib/WinHttpClient.h"
#include "tests/DeviceIO/DeviceIOTestSupport.h"
#include "tests/SNMPSDK2/LogLines.h"
#include "tests/Startup/LogCapture.h"
#include "tests/lab/LabNetwork.h"
#include "tests/lab/LabSuite.h"

using namespace DeviceIOLib;
using namespace deviceio_test;
using namespace TalvexLab;
using VeltrixFramework::Common::VString;

namespace {

constexpr int kInfo = 20000;
constexpr int kError = 40000;

// The folders the web servers are copied from, made once per run.
struct WebFolders {
    std::filesystem::path base;
    std::string both;     // HTTP and HTTPS
    std::string tlsOnly;  // HTTPS only
    std::string caFile;   // the authority that signed the servers' certificate
    std::string otherCa;  // an authority that signed nothing of the lab
    std::string why;      // what failed, when something did
};

std::string Run(const std::vector<std::string>& argv)
{
    std::string output;
    if (RunProgram(argv, &output) != 0) {
        return "failed: " + argv[0] + " " + argv[1] + ": " + output;
    }
    return std::string();
}

std::string MakeAuthority(const std::filesystem::path& dir, const std::string& name)
{
    return Run({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                "-keyout", (dir / (name + ".key")).string(), "-out", (dir / (name + ".pem")).string(), "-days", "2",
                "-subj", "/CN=" + name, "-addext", "basicConstraints=critical,CA:TRUE", "-addext",
                "keyUsage=critical,keyCertSign,cRLSign"});
}

const LabHost kWebHost = SnmpsimHost(0, 21, "1.3.6.1.4.1.587.11.5.11.64.1.2.1.9.1|4|lab.png\n");
const LabHost kTlsHost = SnmpsimHost(0, 22, "1.3.6.1.4.1.587.11.5.11.64.1.2.1.9.1|4|cut.png\n");
const LabHost kNothing = PlainHost(0, 23);
const LabHost kProxyHost = PlainHost(0, 24);

WebFolders& Folders()
{
    static WebFolders* folders = [] {
        auto* made = new WebFolders;
        char name[] = "/tmp/deviceio-web-XXXXXX";
        made->base = ::mkdtemp(name);
        const std::filesystem::path dir = made->base;
        std::string failed = MakeAuthority(dir, "lab-ca");
        if (failed.empty()) {
            failed = MakeAuthority(dir, "other-ca");
        }
        std::ofstream(dir / "ext.cnf") << "subjectAltName=IP:" << kWebHost.ipv4() << ",IP:" << kTlsHost.ipv4()
                                       << ",IP:" << kWebHost.ipv6() << ",IP:" << kTlsHost.ipv6() << "\n"
                                       << "basicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n";
        if (failed.empty()) {
            failed = Run({"openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                          "-keyout", (dir / "key.pem").string(), "-out", (dir / "server.csr").string(), "-subj",
                          "/CN=lab device"});
        }
        if (failed.empty()) {
            failed = Run({"openssl", "x509", "-req", "-in", (dir / "server.csr").string(), "-CA",
                          (dir / "lab-ca.pem").string(), "-CAkey", (dir / "lab-ca.key").string(), "-CAcreateserial",
                          "-out", (dir / "cert.pem").string(), "-days", "2", "-extfile", (dir / "ext.cnf").string()});
        }
        made->why = failed;
        for (const char* kind : {"both", "tls-only"}) {
            const std::filesystem::path web = dir / kind;
            std::filesystem::create_directories(web);
            std::filesystem::copy_file(TALVEX_HTTP_SERVER, web / "server.py");
            std::filesystem::copy_file(dir / "cert.pem", web / "cert.pem");
            std::filesystem::copy_file(dir / "key.pem", web / "key.pem");
        }
        std::ofstream(dir / "tls-only" / "no-plain") << "\n";
        made->both = (dir / "both").string();
        made->tlsOnly = (dir / "tls-only").string();
        made->caFile = (dir / "lab-ca.pem").string();
        made->otherCa = (dir / "other-ca.pem").string();
        return made;
    }();
    return *folders;
}

class DeviceIOHttpLab : public LabSuite<DeviceIOHttpLab> {
public:
    static std::vector<LabHost> LabHosts()
    {
        return {WithHttp(kWebHost, Folders().both), WithHttp(kTlsHost, Folders().tlsOnly), kNothing,
                WithHttp(kProxyHost, Folders().both)};
    }
    static void TearDownTestSuite()
    {
        LabSuite<DeviceIOHttpLab>::TearDownTestSuite();
        std::error_code ignored;
        std::filesystem::remove_all(Folders().base, ignored);
    }

protected:
    void SetUp() override
    {
        ASSERT_TRUE(Folders().why.empty()) << Folders().why;
        LabSuite<DeviceIOHttpLab>::SetUp();
        Platform::Http::SetTrustedCAFile(Folders().caFile);
        // The user's proxy settings serve only the test that sets them.
        for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "no_proxy", "NO_PROXY"}) {
            ::unsetenv(name);
        }
    }
    void TearDown() override
    {
        Platform::Http::SetTrustedCAFile("");
        ::unsetenv("http_proxy");
    }

    // The requests a host's server was asked for path, as JSON lines.
    static std::vector<std::string> Requests(const LabHost& host, const std::string& path)
    {
        std::vector<std::string> found;
        std::ifstream in(lab_->httpFolder(host) + "/requests.log");
        for (std::string line; std::getline(in, line);) {
            if (line.find("\"path\": \"" + path + "\"") != std::string::npos) {
                found.push_back(line);
            }
        }
        return found;
    }

    PrivateUserData user_;
};

DeviceProtocolNetwork Device(const std::string& host)
{
    return DeviceProtocolNetwork(W(host), u"Veltrix", u"ZERQ", u"", 0, 3000);
}

// A client set up as the device reads set up theirs.
struct Client {
    explicit Client(const std::string& url) : http(W(url)) { http.SetTimeouts(0, 3000, 3000, 3000); }
    bool get() { return http.SendRequest(u"GET"); }
    WinHttpClient http;
};

using DocumentGetter = DEVICEPROTOCOL_RESULT (DeviceProtocolNetwork::*)(VString&);

TEST_F(DeviceIOHttpLab, PlainDeviceAnswersOverHttp)
{
    const struct {
        DocumentGetter getter;
        const char* path;
    } documents[] = {{&DeviceProtocolNetwork::GetCAPXML, "/IDS/CAP.XML"},
                     {&DeviceProtocolNetwork::GetSMXML, "/Pivora/sm.xml"},
                     {&DeviceProtocolNetwork::GetSCANXML, "/scan/scan.xml"}};
    InClient([&] {
        for (const auto& d : documents) {
            DeviceProtocolNetwork device = Device(kWebHost.ipv4());
            StartupTest::LogCapture log("DeviceIOLib");
            VString text;
            ASSERT_EQ((device.*d.getter)(text), DEVICEPROTOCOL_SUCCESS) << d.path;
            const std::string expected =
                std::string("<?xml version=\"1.0\"?><doc path=\"") + d.path + "\" scheme=\"http\">Lab \xC3\xA9</doc>";
            EXPECT_EQ(N(text), expected);
            EXPECT_TRUE(snmp_test::HasLine(log, kInfo,
                                           "Device Port : " + kWebHost.ipv4() +
                                               " - Get HTTP Request success. Response XML = \r\n" + expected + " \n"));
            std::int32_t mode = -1;
            EXPECT_EQ(device.GetHTTPMode(W(d.path), &mode), DEVICEPROTOCOL_SUCCESS);
            EXPECT_EQ(mode, 0);
        }
        // The request as the device sees it.
        const std::vector<std::string> asked = Requests(kWebHost, "/IDS/CAP.XML");
        ASSERT_FALSE(asked.empty());
        EXPECT_NE(asked.back().find("[\"User-Agent\", \"RUV Glimra\"]"), std::string::npos) << asked.back();
        EXPECT_NE(asked.back().find("[\"Accept\", \"*/*\"]"), std::string::npos) << asked.back();
    });
}

TEST_F(DeviceIOHttpLab, SecondAttemptOverHttpsWhenPlainIsRefused)
{
    InClient([&] {
        DeviceProtocolNetwork device = Device(kTlsHost.ipv4());
        VString text;
        ASSERT_EQ(device.GetCAPXML(text), DEVICEPROTOCOL_SUCCESS);
        EXPECT_NE(N(text).find("scheme=\"https\""), std::string::npos) << N(text);
        std::int32_t mode = -1;
        EXPECT_EQ(device.GetHTTPMode(u"/IDS/CAP.XML", &mode), DEVICEPROTOCOL_SUCCESS);
        EXPECT_EQ(mode, 1);
        // Over IPv6 too (the certificate names both addresses).
        DeviceProtocolNetwork v6 = Device(kTlsHost.ipv6());
        EXPECT_EQ(v6.GetHTTPMode(u"/IDS/CAP.XML", &mode), DEVICEPROTOCOL_SUCCESS);
        EXPECT_EQ(mode, 1);
    });
}

TEST_F(DeviceIOHttpLab, NoServerMeansTimeoutAfterBothSchemes)
{
    InClient([&] {
        DeviceProtocolNetwork device = Device(kNothing.ipv4());
        StartupTest::LogCapture log("DeviceIOLib");
        VString text = u"before";
        EXPECT_EQ(device.GetCAPXML(text), DEVICEPROTOCOL_TIMEOUT);
        EXPECT_EQ(N(text), "before");
        const std::vector<StartupTest::LogLine> lines = log.lines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].level, kError);
        EXPECT_EQ(lines[0].message,
                  "Device Port : " + kNothing.ipv4() + " , Request timed out.Device is offline or Cable unplugged");
        std::int32_t mode = -1;
        EXPECT_EQ(device.GetHTTPMode(u"/IDS/CAP.XML", &mode), DEVICEPROTOCOL_TIMEOUT);
        EXPECT_EQ(mode, 0);
        // Both schemes were tried and refused.
        Client plain("http://" + kNothing.ipv4() + "/IDS/CAP.XML");
        EXPECT_FALSE(plain.get());
        EXPECT_EQ(plain.http.GetLastError(), Platform::Http::ErrorCannotConnect);
    });
}

TEST_F(DeviceIOHttpLab, TracerLinesNest)
{
    InClient([&] {
        DeviceProtocolNetwork device = Device(kWebHost.ipv4());
        StartupTest::LogCapture trace("Quellmon");
        VString text;
        ASSERT_EQ(device.GetCAPXML(text), DEVICEPROTOCOL_SUCCESS);
        const std::vector<StartupTest::LogLine> lines = trace.lines();
        ASSERT_EQ(lines.size(), 4u);
        EXPECT_EQ(lines[0].message, "ENTER: DEVICEPROTOCOL_RESULT DeviceProtocolNetwork::GetCAPXML(VString&)");
        EXPECT_EQ(lines[1].message, "ENTER: DEVICEPROTOCOL_RESULT DeviceProtocolNetwork::GetXMLHTTP(VString, VString&)");
        EXPECT_EQ(lines[2].message, "EXIT: DEVICEPROTOCOL_RESULT DeviceProtocolNetwork::GetXMLHTTP(VString, VString&)");
        EXPECT_EQ(lines[3].message, "EXIT: DEVICEPROTOCOL_RESULT DeviceProtocolNetwork::GetCAPXML(VString&)");
        for (const StartupTest::LogLine& line : lines) {
            EXPECT_EQ(line.level, 0);
        }
    });
}

TEST_F(DeviceIOHttpLab, UnclosedHtmlCountsAsNoAnswer)
{
    InClient([&] {
        Client client("http://" + kWebHost.ipv4() + "/half.html");
        EXPECT_FALSE(client.get());
        EXPECT_EQ(client.http.GetLastError(), 13u);
        EXPECT_EQ(client.http.GetRawResponseReceivedContentLength(), 16u); // the bytes did arrive
        // So the device read goes on to HTTPS, where the page is whole.
        DeviceProtocolNetwork device = Device(kWebHost.ipv4());
        std::int32_t mode = -1;
        EXPECT_EQ(device.GetHTTPMode(u"/half.html", &mode), DEVICEPROTOCOL_SUCCESS);
        EXPECT_EQ(mode, 1);
    });
}

TEST_F(DeviceIOHttpLab, BodiesAndTheirLengths)
{
    InClient([&] {
        DeviceProtocolNetwork device = Device(kWebHost.ipv4());
        std::uint8_t* data = nullptr;
        std::uint64_t length = 1;
        // Longer than the first body buffer: arrives whole.
        ASSERT_EQ(device.GetByteDataHTTP(u"/big", &data, length), DEVICEPROTOCOL_SUCCESS);
        ASSERT_EQ(length, 30u * 1024u);
        bool same = true;
        for (std::size_t i = 0; i < length; ++i) {
            same = same && data[i] == static_cast<std::uint8_t>((i * 7) % 251 + 1);
        }
        EXPECT_TRUE(same);
        delete[] data;
        // Without a Content-Length: an empty buffer, still handed out.
        data = nullptr;
        ASSERT_EQ(device.GetByteDataHTTP(u"/nolength", &data, length), DEVICEPROTOCOL_SUCCESS);
        EXPECT_EQ(length, 0u);
        EXPECT_NE(data, nullptr);
        delete[] data;
        VString text;
        ASSERT_EQ(device.GetXMLHTTP(u"/chunked", text), DEVICEPROTOCOL_SUCCESS);
        EXPECT_EQ(N(text), "<doc>chunked</doc>");
    });
}

TEST_F(DeviceIOHttpLab, CutBodyIsNoAnswerAndTheHeaderSizesNothing)
{
    InClient([&] {
        Client client("http://" + kWebHost.ipv4() + "/announce4g");
        EXPECT_FALSE(client.get());
        EXPECT_EQ(client.http.GetLastError(), Platform::Http::ErrorConnectionError);
        EXPECT_EQ(client.http.GetRawResponseContentLength(), 0xFFFFFFFFu); // 4 GiB saturates
        EXPECT_EQ(client.http.GetRawResponseReceivedContentLength(), 10u);
        EXPECT_EQ(N(client.http.GetResponseBody()), "0123456789");

        DeviceProtocolNetwork device = Device(kWebHost.ipv4());
        std::uint8_t* data = nullptr;
        std::uint64_t length = 7;
        EXPECT_EQ(device.GetByteDataHTTP(u"/announce4g", &data, length), DEVICEPROTOCOL_TIMEOUT);
        EXPECT_EQ(data, nullptr);
        EXPECT_EQ(length, 7u);
    });
}

TEST_F(DeviceIOHttpLab, BodyBeyondTheBufferLimitFails)
{
    InClient([&] {
        Client client("http://" + kWebHost.ipv4() + "/huge");
        EXPECT_FALSE(client.get());
        DeviceProtocolNetwork device = Device(kWebHost.ipv4());
        std::uint8_t* data = nullptr;
        std::uint64_t length = 7;
        EXPECT_EQ(device.GetByteDataHTTP(u"/huge", &data, length), DEVICEPROTOCOL_TIMEOUT);
        EXPECT_EQ(data, nullptr);
    });
}

TEST_F(DeviceIOHttpLab, StalledServerTimesOut)
{
    InClient([&] {
        Client client("http://" + kWebHost.ipv4() + "/stall");
        EXPECT_FALSE(client.get());
        EXPECT_EQ(client.http.GetLastError(), Platform::Http::ErrorTimeout);
    });
}

TEST_F(DeviceIOHttpLab, UnauthorizedIsSentOnceMore)
{
    InClient([&] {
        {
            Client client("http://" + kWebHost.ipv4() + "/always401");
            EXPECT_TRUE(client.get());
            EXPECT_EQ(N(client.http.GetResponseStatusCode()), "401");
            EXPECT_EQ(Requests(kWebHost, "/always401").size(), 2u);
        }
        {
            Client client("http://" + kWebHost.ipv4() + "/auth");
            client.http.SetCredentials(true, u"lab", u"pa55");
            EXPECT_TRUE(client.get());
            EXPECT_EQ(N(client.http.GetResponseStatusCode()), "200");
            EXPECT_EQ(N(client.http.GetResponseBody()), "<welcome/>");
        }
    });
}

TEST_F(DeviceIOHttpLab, CookiesAreCollectedOnce)
{
    InClient([&] {
        Client client("http://" + kWebHost.ipv4() + "/cookies");
        ASSERT_TRUE(client.get());
        EXPECT_EQ(N(client.http.GetResponseCookies()), "a=1; b=2;");
        EXPECT_EQ(N(client.http.GetResponseCharset()), "utf-8");
        EXPECT_EQ(N(client.http.GetResponseLocation()), "");
        // A header line far longer than any cookie is read in its first part only.
        Client longer("http://" + kWebHost.ipv4() + "/longcookie");
        ASSERT_TRUE(longer.get());
        const std::string cookies = N(longer.http.GetResponseCookies());
        EXPECT_EQ(cookies.rfind("big=xxxx", 0), 0u);
        EXPECT_LT(cookies.size(), 5000u);
        EXPECT_EQ(cookies.substr(cookies.size() - 6), "; b=2;");
        EXPECT_NE(N(longer.http.GetResponseHeaders()).find(std::string(100000, 'x')), std::string::npos);
    });
}

TEST_F(DeviceIOHttpLab, PostCarriesTheGivenHeadersAndBodyOnly)
{
    const struct {
        const char* name;
        MODE_HTTP mode;
        bool credentials;
        const char* body;
        bool tls;
    } cases[] = {
        {"plain without credentials", MODE_HTTP_PLAIN, false, "hello", false},
        {"mode 2 is plain, credentials asked", static_cast<MODE_HTTP>(2), true, "hi", false},
        {"HTTPS", MODE_HTTPS, false, "secure", true},
        {"no body", MODE_HTTP_PLAIN, false, nullptr, false},
    };
    InClient([&] {
        for (const auto& c : cases) {
            DeviceProtocolNetwork device = Device(kWebHost.ipv4());
            const std::size_t before = Requests(kWebHost, "/echo").size();
            std::uint8_t* reply = nullptr;
            std::int32_t replyLength = -1;
            const std::int32_t bodyLength = c.body != nullptr ? static_cast<std::int32_t>(std::strlen(c.body)) : 5;
            ASSERT_EQ(device.SetHTTPData(u"/echo", u"X-Lab: one\r\nX-Other: two", c.mode, c.body, bodyLength, &reply,
                                         &replyLength, c.credentials, u"lab", u"pa55"),
                      DEVICEPROTOCOL_SUCCESS)
                << c.name;
            ASSERT_GT(replyLength, 0) << c.name;
            const std::string echo(reinterpret_cast<const char*>(reply), static_cast<std::size_t>(replyLength));
            delete[] reply;
            EXPECT_EQ(echo.rfind("POST /echo HTTP/1.1\r\n", 0), 0u) << echo;
            EXPECT_NE(echo.find("X-Lab: one\r\n"), std::string::npos) << echo;
            EXPECT_NE(echo.find("X-Other: two\r\n"), std::string::npos) << echo;
            EXPECT_NE(echo.find("User-Agent: ZERQ SENT\r\n"), std::string::npos) << echo;
            EXPECT_EQ(echo.find("Expect"), std::string::npos) << echo;
            EXPECT_EQ(echo.find("Content-Type"), std::string::npos) << echo;
            EXPECT_EQ(echo.find("Authorization: Basic bGFiOnBhNTU=") != std::string::npos, c.credentials) << echo;
            const std::string body = c.body != nullptr ? c.body : "";
            EXPECT_NE(echo.find("Content-Length: " + std::to_string(body.size()) + "\r\n"), std::string::npos) << echo;
            EXPECT_EQ(echo.substr(echo.size() - body.size()), body) << c.name;
            const std::vector<std::string> asked = Requests(kWebHost, "/echo");
            ASSERT_EQ(asked.size(), before + 1) << c.name << ": exactly one POST";
            EXPECT_NE(asked.back().find(c.tls ? "\"tls\": true" : "\"tls\": false"), std::string::npos) << c.name;
        }
    });
}

TEST_F(DeviceIOHttpLab, UntrustedCertificateFailsTheSend)
{
    InClient([&] {
        Platform::Http::SetTrustedCAFile(Folders().otherCa);
        Client client("https://" + kTlsHost.ipv4() + "/IDS/CAP.XML");
        EXPECT_FALSE(client.get());
        EXPECT_EQ(client.http.GetLastError(), Platform::Http::ErrorSecureFailure);
        // Told to ignore certificate errors, the client takes it.
        Client trusting("https://" + kTlsHost.ipv4() + "/IDS/CAP.XML");
        trusting.http.SetIgnoreCertificateErrors(true);
        EXPECT_TRUE(trusting.get());
    });
}

TEST_F(DeviceIOHttpLab, VerbsOtherThanGetAndPostSendNothing)
{
    InClient([&] {
        const std::size_t before = Requests(kWebHost, "/IDS/CAP.XML").size();
        Client client("http://" + kWebHost.ipv4() + "/IDS/CAP.XML");
        EXPECT_FALSE(client.http.SendRequest(u"PUT"));
        EXPECT_EQ(client.http.GetLastError(), 87u);
        EXPECT_EQ(Requests(kWebHost, "/IDS/CAP.XML").size(), before);
        EXPECT_TRUE(client.http.SendRequest(u"get"));
        EXPECT_EQ(Requests(kWebHost, "/IDS/CAP.XML").size(), before + 1);
        Client empty("");
        EXPECT_FALSE(empty.get());
        EXPECT_EQ(empty.http.GetLastError(), 3u);
    });
}

TEST_F(DeviceIOHttpLab, RedirectsAreFollowedButNeverDownToHttp)
{
    InClient([&] {
        Client up("http://" + kWebHost.ipv4() + "/redirect-https");
        up.http.SetCredentials(true, u"lab", u"pa55");
        ASSERT_TRUE(up.get());
        // The credentials went to the URL asked for, not to where it moved (another scheme).
        const std::vector<std::string> moved = Requests(kWebHost, "/redirect-https");
        ASSERT_FALSE(moved.empty());
        EXPECT_NE(moved.back().find("Authorization"), std::string::npos);
        const std::vector<std::string> target = Requests(kWebHost, "/IDS/CAP.XML");
        ASSERT_FALSE(target.empty());
        EXPECT_NE(target.back().find("\"tls\": true"), std::string::npos);
        EXPECT_EQ(target.back().find("Authorization"), std::string::npos) << target.back();
        EXPECT_EQ(N(up.http.GetResponseStatusCode()), "200");
        EXPECT_NE(N(up.http.GetResponseBody()).find("scheme=\"https\""), std::string::npos);
        EXPECT_EQ(N(up.http.GetResponseHeaders()).rfind("HTTP/1.1 200", 0), 0u) << "the final response's headers";

        const std::size_t plainBefore = Requests(kWebHost, "/IDS/CAP.XML").size();
        Client down("https://" + kWebHost.ipv4() + "/redirect-http");
        ASSERT_TRUE(down.get());
        EXPECT_EQ(N(down.http.GetResponseStatusCode()), "302");
        EXPECT_EQ(Requests(kWebHost, "/IDS/CAP.XML").size(), plainBefore);

        Client loop("http://" + kWebHost.ipv4() + "/redirect-loop");
        EXPECT_FALSE(loop.get());
        EXPECT_EQ(loop.http.GetLastError(), Platform::Http::ErrorRedirectFailed);
        EXPECT_EQ(Requests(kWebHost, "/redirect-loop").size(), 11u);
    });
}

TEST_F(DeviceIOHttpLab, LinkLocalDeviceWithItsZone)
{
    InClient([&] {
        const std::string zone = std::to_string(::if_nametoindex("eth0"));
        const std::string address = kWebHost.linkLocal() + "%" + zone;
        DeviceProtocolNetwork device = Device(address);
        VString text;
        ASSERT_EQ(device.GetCAPXML(text), DEVICEPROTOCOL_SUCCESS);
        EXPECT_NE(N(text).find("scheme=\"http\""), std::string::npos);
        const std::vector<std::string> asked = Requests(kWebHost, "/IDS/CAP.XML");
        ASSERT_FALSE(asked.empty());
        EXPECT_NE(asked.back().find("[\"Host\", \"[" + kWebHost.linkLocal() + "]\"]"), std::string::npos)
            << asked.back();
        Client client("http://[" + address + "]/IDS/CAP.XML");
        EXPECT_TRUE(client.get());
        EXPECT_EQ(N(client.http.GetHostName()), address);
    });
}

TEST_F(DeviceIOHttpLab, RefusedSendGoesOnceMoreThroughTheUsersProxy)
{
    ::setenv("http_proxy", ("http://" + kProxyHost.ipv4() + ":80").c_str(), 1);
    InClient([&] {
        DeviceProtocolNetwork device = Device(kNothing.ipv4());
        VString text;
        ASSERT_EQ(device.GetCAPXML(text), DEVICEPROTOCOL_SUCCESS);
        const std::string url = "http://" + kNothing.ipv4() + "/IDS/CAP.XML";
        EXPECT_EQ(N(text), "<proxied url=\"" + url + "\"/>");
        EXPECT_EQ(Requests(kProxyHost, url).size(), 1u);
        // A device that answers is asked directly, not through the proxy.
        EXPECT_EQ(Device(kWebHost.ipv4()).GetCAPXML(text), DEVICEPROTOCOL_SUCCESS);
        EXPECT_EQ(Requests(kProxyHost, "http://" + kWebHost.ipv4() + "/IDS/CAP.XML").size(), 0u);
    });
}

TEST_F(DeviceIOHttpLab, PictureIsWrittenOnlyWhenItArrived)
{
    const std::filesystem::path folder = std::filesystem::path(Folders().base) / "pictures";
    std::filesystem::create_directories(folder);
    const struct {
        const char* name;
        const LabHost* host;
        std::filesystem::path file;
        DEVICEPROTOCOL_RESULT expected;
        bool written;
    } cases[] = {
        {"no picture name", &kNothing, folder / "none.png", DEVICEPROTOCOL_TIMEOUT, false},
        {"download cut short", &kTlsHost, folder / "cut.png", DEVICEPROTOCOL_TIMEOUT, false},
        {"file cannot be written", &kWebHost, folder / "missing" / "lab.png", DEVICEPROTOCOL_FAILED, false},
        {"picture arrived", &kWebHost, folder / "lab.png", DEVICEPROTOCOL_SUCCESS, true},
    };
    InClient([&] {
        for (const auto& c : cases) {
            DeviceProtocolNetwork device = Device(c.host->ipv4());
            EXPECT_EQ(device.GetDeviceImage(W(c.file.string())), c.expected) << c.name;
            EXPECT_EQ(std::filesystem::exists(c.file), c.written) << c.name;
        }
    });
    std::ifstream in(folder / "lab.png", std::ios::binary);
    const std::string picture((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(picture.size(), 200u);
    EXPECT_EQ(picture.substr(0, 4), "\x89PNG");
    EXPECT_EQ(static_cast<unsigned char>(picture[199]), 191);
}

} // namespace
