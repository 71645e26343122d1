// The certificate page: its texts, the certificate read from a server, and the handler that
// shows it in the load-error page; the operator login script and the plugin page.
#include <gtest/gtest.h>

#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "browser/client_handler.h"
#include "browser/client_rules.h"
#include "platform/browser/devtools/cdp_json.h"
#include "platform/browser/devtools/devtools_certificates.h"
#include "platform/browser/fake/fake_platform.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tls_test_server.h"

namespace {

using namespace tav::browser;
using namespace tavclient;
namespace devtools = tav::browser::devtools;

TEST(CertificateTextTest, StatusNamesInBitOrderAndUnnamedBitsIgnored) {
    struct Case {
        uint32_t status;
        std::string text;
    };
    const Case cases[] = {
        {0, "&nbsp;"},
        {1u << 2, "CERT_STATUS_AUTHORITY_INVALID<br/>"},
        {(1u << 20) | (1u << 1) | 1u,
         "CERT_STATUS_COMMON_NAME_INVALID<br/>CERT_STATUS_DATE_INVALID<br/"
         ">CERT_STATUS_CT_COMPLIANCE_FAILED<br/>"},
        {(1u << 13) | (1u << 16) | (1u << 17) | (1u << 19),
         "CERT_STATUS_PINNED_KEY_MISSING<br/>CERT_STATUS_IS_EV<br/"
         ">CERT_STATUS_REV_CHECKING_ENABLED<br/>"
         "CERT_STATUS_SHA1_SIGNATURE_PRESENT<br/>"},
        // Bits 3, 9, 12, 18 and 21 and above have no name here.
        {(1u << 3) | (1u << 9) | (1u << 12) | (1u << 18) | (1u << 21) | (1u << 31), "&nbsp;"},
        {(1u << 3) | (1u << 6), "CERT_STATUS_REVOKED<br/>"},
    };
    for (const Case& c : cases) EXPECT_EQ(DescribeCertStatus(c.status), c.text) << c.status;
}

TEST(CertificateTextTest, TimesReadAsMonthDayYearAndClockInUtc) {
    struct Case {
        int64_t seconds;
        std::string text;
    };
    const Case cases[] = {
        {0, "Unspecified"},
        {1457341500, "March 7, 2016 09:05:00"},
        {1, "January 1, 1970 00:00:01"},
        {1798761599, "December 31, 2026 23:59:59"},
        {-86400, "December 31, 1969 00:00:00"},
    };
    for (const Case& c : cases) EXPECT_EQ(FormatCertTime(c.seconds), c.text) << c.seconds;
    EXPECT_EQ(Base64OfBytes(std::nullopt), "&nbsp;");
    EXPECT_EQ(Base64OfBytes(std::string("\x00\xff", 2)), "AP8=");
    EXPECT_EQ(Base64OfBytes(std::string()), "");
}

TEST(CertificateTextTest, TableHoldsEveryFieldAndEscapesTheNames) {
    CertificateInfo info;
    info.cert_status = 1u << 2;
    info.subject = "Site <b id=\"x\">&</b>";
    info.issuer = "Issuer";
    info.serial = std::string("\x0a\x1b\x2c", 3);
    info.valid_start = 1457341500;
    info.der_chain = {"ab", "c"};
    info.pem_chain = {"d", "ef"};
    EXPECT_EQ(
        CertificateTable(info),
        "X.509 Certificate Information:<table border=1><tr><th>Field</th><th>Value</th></tr>"
        "<tr><td>Subject</td><td>Site &lt;b id=&quot;x&quot;&gt;&amp;&lt;/b&gt;"
        "</td></tr><tr><td>Issuer</td><td>Issuer"
        "</td></tr><tr><td>Serial #*</td><td>Chss"
        "</td></tr><tr><td>Status</td><td>CERT_STATUS_AUTHORITY_INVALID<br/>"
        "</td></tr><tr><td>Valid Start</td><td>March 7, 2016 09:05:00"
        "</td></tr><tr><td>Valid Expiry</td><td>Unspecified</td></tr>"
        "<tr><td>DER Encoded*</td><td style=\"max-width:800px;overflow:scroll;\">YWI="
        "</td></tr><tr><td>PEM Encoded*</td><td style=\"max-width:800px;overflow:scroll;\">ZA=="
        "</td></tr>"
        "<tr><td>DER Encoded*</td><td style=\"max-width:800px;overflow:scroll;\">Yw=="
        "</td></tr><tr><td>PEM Encoded*</td><td style=\"max-width:800px;overflow:scroll;\">ZWY="
        "</td></tr></table> * Displayed value is base64 encoded.");
    // Without a certificate: no names, no serial, no dates, no rows of encodings.
    EXPECT_EQ(CertificateTable({}),
              "X.509 Certificate Information:<table border=1><tr><th>Field</th><th>Value</th></tr>"
              "<tr><td>Subject</td><td>&nbsp;</td></tr><tr><td>Issuer</td><td>&nbsp;"
              "</td></tr><tr><td>Serial #*</td><td>&nbsp;</td></tr><tr><td>Status</td><td>&nbsp;"
              "</td></tr><tr><td>Valid Start</td><td>Unspecified</td></tr><tr><td>Valid "
              "Expiry</td><td>Unspecified"
              "</td></tr></table> * Displayed value is base64 encoded.");
}

TEST(CertificateErrorTest, ProtocolErrorTypesGiveCodesAndStatusBits) {
    struct Case {
        std::string type;
        int code;
        uint32_t status;
    };
    const Case cases[] = {
        {"ERR_CERT_AUTHORITY_INVALID", -202, 1u << 2},
        {"net::ERR_CERT_COMMON_NAME_INVALID", -200, 1u << 0},
        {"ERR_CERT_DATE_INVALID", -201, 1u << 1},
        {"ERR_CERT_REVOKED", -206, 1u << 6},
        {"ERR_CERT_WEAK_KEY", -211, 1u << 11},
        {"ERR_CERT_NAME_CONSTRAINT_VIOLATION", -212, 1u << 14},
        {"ERR_CERTIFICATE_TRANSPARENCY_REQUIRED", -214, 1u << 20},
        {"ERR_SOMETHING_NEW", -2, 0},
        {"", -2, 0},
    };
    for (const Case& c : cases) {
        const devtools::CertError e = devtools::CertErrorForType(c.type);
        EXPECT_EQ(e.code, c.code) << c.type;
        EXPECT_EQ(e.cert_status, c.status) << c.type;
    }
}

TEST(CertificateErrorTest, ServerChainIsReadWithoutSendingARequest) {
    const int64_t start = 1767225600;  // January 1, 2026
    const auto cert =
        tavtest::MakeSelfSignedCertificate("Pupil <Site>", "Acme", 0x8a1b2c, start, start + 86400);
    tavtest::TlsTestServer server(cert, "SERVER PAGE");

    const std::vector<std::string> chain = devtools::FetchServerCertificates(
        server.url("/lesson?a=1"), std::chrono::milliseconds(5000));
    ASSERT_EQ(chain, std::vector<std::string>{cert.der});
    ASSERT_TRUE(server.WaitUntilIdle(std::chrono::milliseconds(10000)));
    EXPECT_EQ(server.handshakes(), 1);
    EXPECT_EQ(server.requests(), 0);

    const CertificateInfo info = devtools::CertificateInfoFromChain(chain);
    EXPECT_EQ(info.subject, "Pupil <Site>");
    EXPECT_EQ(info.issuer, "Pupil <Site>");
    // A positive serial whose first bit is set keeps its leading zero byte.
    EXPECT_EQ(info.serial, std::string("\x00\x8a\x1b\x2c", 4));
    EXPECT_EQ(info.valid_start, start);
    EXPECT_EQ(info.valid_expiry, start + 86400);
    ASSERT_EQ(info.pem_chain.size(), 1u);
    EXPECT_EQ(info.pem_chain[0], cert.cert_pem);

    // An organisation stands in for a missing common name.
    const auto unnamed =
        tavtest::MakeSelfSignedCertificate("", "Acme Schools", 7, start, start + 1);
    EXPECT_EQ(devtools::CertificateInfoFromChain({unnamed.der}).subject, "Acme Schools");
    // Not a certificate, nothing listening, not https: nothing to show.
    const CertificateInfo broken = devtools::CertificateInfoFromChain({"not DER"});
    EXPECT_FALSE(broken.subject);
    EXPECT_EQ(broken.der_chain, std::vector<std::string>{"not DER"});
    EXPECT_TRUE(
        devtools::FetchServerCertificates("http://127.0.0.1:" + std::to_string(server.port()) + "/",
                                          std::chrono::milliseconds(2000))
            .empty());
    EXPECT_TRUE(
        devtools::FetchServerCertificates("https://127.0.0.1:1/", std::chrono::milliseconds(2000))
            .empty());
}

class ClientPagesTest : public tavtest::TavHomeTest {
  protected:
    FakePlatform platform;
    std::vector<std::string> loaded;
    std::vector<std::string> rendered;
    std::vector<std::string> scripts;

    std::shared_ptr<ClientHandler> MakeHandler(const std::string& operator_host = "") {
        ClientHandler::Options o;
        o.app_dir = home().dir();
        o.load_url = [this](const BrowserPtr&, const std::string& url) { loaded.push_back(url); };
        o.render_template = [this](const std::string& file, const std::string& query) {
            rendered.push_back(file + "?" + query);
            return std::string("<p>page</p>");
        };
        o.run_script = [this](const BrowserPtr&, const std::string& script) {
            scripts.push_back(script);
        };
        o.operator_login_host = operator_host;
        return std::make_shared<ClientHandler>(o);
    }
    static std::string Decoded(const std::string& data_url) {
        const std::string prefix = "data:text/html;charset=utf-8;base64,";
        return data_url.rfind(prefix, 0) == 0
                   ? devtools::Base64Decode(data_url.substr(prefix.size()))
                   : data_url;
    }
};

TEST_F(ClientPagesTest, CertificateErrorShowsTheTableAsTheErrorTextOfTheLoadErrorPage) {
    auto handler = MakeHandler();
    auto browser = platform.CreateBrowser(handler, "http://webapps/web/index.html");
    platform.RunUntilIdle();
    CertificateInfo info;
    info.cert_status = 1u << 2;
    info.subject = "<i>Site</i>";
    const std::string url = "https://127.0.0.1:4443/lesson";

    // Without the template: the one-line fallback names the URL and the code, the table escaped.
    handler->OnCertificateError(browser, -202, url, info);
    ASSERT_EQ(loaded.size(), 1u);
    const std::string fallback = Decoded(loaded[0]);
    EXPECT_NE(fallback.find("Failed to load URL " + url +
                            " with error X.509 Certificate Information:&lt;table"),
              std::string::npos)
        << fallback;
    EXPECT_NE(fallback.find("(-202).</h2>"), std::string::npos);
    EXPECT_EQ(fallback.find("<i>"), std::string::npos);

    home().write("web/load_error.tpl", "{{errorText}}");
    handler->OnCertificateError(browser, -202, url, info);
    ASSERT_EQ(rendered.size(), 1u);
    EXPECT_EQ(rendered[0], home().dir() + "web/load_error.tpl?" +
                               LoadErrorQuery(url, -202, CertificateTable(info)));
    EXPECT_NE(CertificateTable(info).find("&lt;i&gt;Site&lt;/i&gt;"), std::string::npos);
    ASSERT_EQ(loaded.size(), 2u);
    EXPECT_EQ(loaded[1].rfind("data:text/html;base64,", 0), 0u);
}

TEST_F(ClientPagesTest, OperatorLoginScriptRunsOnlyOnTheConfiguredHostsMainFrame) {
    auto handler = MakeHandler("login.operator.example");
    auto browser = platform.CreateBrowser(handler, "http://webapps/web/index.html");
    platform.RunUntilIdle();
    handler->OnLoadEnd(browser, browser->main_frame());
    EXPECT_TRUE(scripts.empty());
    browser->main_frame()->Navigate("https://login.operator.example/sso?x=1");
    platform.RunUntilIdle();
    handler->OnLoadEnd(browser, browser->main_frame());
    EXPECT_EQ(scripts, std::vector<std::string>{"(function(){$('#phoneNum').focus().val('');})()"});
    handler->OnLoadEnd(browser, nullptr);
    EXPECT_EQ(scripts.size(), 1u);

    // Without the setting the feature is off, whatever the page.
    auto off = MakeHandler("");
    auto other = platform.CreateBrowser(off, "https://login.operator.example/sso");
    platform.RunUntilIdle();
    off->OnLoadEnd(other, other->main_frame());
    EXPECT_EQ(scripts.size(), 1u);
}

TEST_F(ClientPagesTest, PluginPageIsLoadedWhenTheVisitorIsReleased) {
    std::vector<std::pair<int, std::string>> pages;
    {
        auto browser = platform.CreateBrowser(MakeHandler(), "http://webapps/web/index.html");
        platform.RunUntilIdle();
        auto visitor = std::make_shared<PluginInfoVisitor>(
            browser, [&](const BrowserPtr& b, const std::string& url) {
                pages.emplace_back(b->GetIdentifier(), url);
            });
        EXPECT_TRUE(visitor->Visit({"PDF <Viewer>", "Portable", "1", "internal-pdf-viewer"}));
        EXPECT_TRUE(pages.empty());
        visitor.reset();
        ASSERT_EQ(pages.size(), 1u);
        EXPECT_EQ(pages[0].first, browser->GetIdentifier());
        EXPECT_EQ(Decoded(pages[0].second),
                  PluginInfoPage({{"PDF <Viewer>", "Portable", "1", "internal-pdf-viewer"}}));
    }
    // The handler's page without any plugin to visit: the head and the end.
    auto handler = MakeHandler();
    auto browser = platform.CreateBrowser(handler, "http://webapps/web/index.html");
    platform.RunUntilIdle();
    handler->ShowPluginInfoPage(browser);
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_EQ(Decoded(loaded[0]), std::string(kPluginInfoHead) + kPluginInfoEnd);
}

}  // namespace
