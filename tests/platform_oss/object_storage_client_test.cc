/*
 * Drives the object storage client against a fake store that checks signatures and keeps what it
 * receives. The fixture registers one account and one bucket; a test then builds a client from
 * that account, sends requests, and compares the returned result with what the store kept or
 * logged. Two kinds of failure are told apart: a refusal by the service carries its HTTP status,
 * while input turned down beforehand or a connection that never came about gives status 0 and an
 * error text. The last two tests do without the store: one looks at URL building, the other runs
 * its own TLS server.
 */
#include "platform/oss/object_storage_client.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "platform/oss/oss_signature.h"
#include "tests/support/fake_object_store.h"
#include "tests/support/temp_dir.h"

namespace {

using tav::oss::ObjectStorageClient;
using tav::oss::OssAccount;

constexpr char kId[] = "test-id";
// Distinctive on purpose of the refusal test, which searches error texts for the account's key: a
// short common word could turn up there by chance.
constexpr char kKey[] = "test-key-Zq81x";
constexpr char kBucket[] = "tav-bucket";

class ObjectStorageClientTest : public ::testing::Test {
  protected:
    // The account and bucket must be known to the store before a request is made, or it would
    // answer 403 or 404 instead of what a test is after.
    ObjectStorageClientTest() {
        store_.AddAccount(kId, kKey);
        store_.AddBucket(kBucket);
    }
    // Takes the endpoint from the running store and lets a test replace just the key or the
    // bucket, so a refusal can be put down to that one value.
    OssAccount Account(const std::string& key = kKey, const std::string& bucket = kBucket) const {
        return OssAccount{store_.endpoint(), kId, key, bucket};
    }

    tavtest::FakeObjectStore store_;
    tavtest::TempDir dir_;
};

TEST_F(ObjectStorageClientTest, PutsFromBufferAndFile) {
    ObjectStorageClient client(Account());
    auto result = client.PutObjectFromBuffer("logs/eval.json", "{\"a\":1}");
    EXPECT_TRUE(result.ok()) << result.error;
    // ok() and the raw status are checked apart, since callers may use either.
    EXPECT_EQ(result.status, 200);
    EXPECT_TRUE(result.error.empty());
    EXPECT_FALSE(result.request_id.empty());
    auto stored = store_.Get(kBucket, "logs/eval.json");
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->data, "{\"a\":1}");
    // No type was passed in: it follows from the .json ending of the object key.
    EXPECT_EQ(stored->content_type, "application/json");
    // A buffer is sent with its digest, which the signature covers.
    EXPECT_NE(store_.requests().back().string_to_sign.find("\nu2y1xo30ZSlByvZSo2by2A==\n"),
              std::string::npos)
        << store_.requests().back().string_to_sign;

    // A file larger than the transfer's buffers, streamed; progress reaches the end.
    std::string bytes(3 * 1024 * 1024 + 17, '\0');
    // Neighbouring bytes differ (i = 0, 1, 2, 3 give 0, 16, 32, 49), so a shift by a byte or two
    // would show. The 17 bytes beyond 3 MiB make the last block of the stream a short one.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 131) >> 3);
    const auto path = dir_.write("rec/a.mp3", bytes);
    // Declared before the client that holds the callback, so they outlive it; the callback writes
    // to them by reference.
    uint64_t last_sent = 0, last_total = 0;
    tav::oss::OssTransferOptions options;
    // Keeps only the latest pair, which after a finished upload has to be the full size for both
    // values.
    options.progress = [&](uint64_t sent, uint64_t total) {
        last_sent = sent;
        last_total = total;
    };
    ObjectStorageClient streaming(Account(), options);
    result = streaming.PutObjectFromFile("exam_not_evaluate/3/7/a.mp3", path.string());
    ASSERT_TRUE(result.ok()) << result.error;
    stored = store_.Get(kBucket, "exam_not_evaluate/3/7/a.mp3");
    ASSERT_TRUE(stored.has_value());
    // Compared with == inside EXPECT_TRUE so that a failure prints the size and not three
    // megabytes of binary data.
    EXPECT_TRUE(stored->data == bytes) << "stored " << stored->data.size() << " bytes";
    EXPECT_EQ(stored->content_type, "audio/mpeg");
    EXPECT_EQ(last_total, bytes.size());
    EXPECT_EQ(last_sent, bytes.size());
}

TEST_F(ObjectStorageClientTest, KeysAreEncodedInTheUrlButSignedAsTheyAre) {
    ObjectStorageClient client(Account());
    // Each key strains a different part of the encoding: non-ASCII bytes, a space and URL
    // delimiters; a literal %41 that must not come back as "A"; punctuation that is legal in a
    // URL; and names that merely begin with or contain dots, which are allowed, unlike whole "."
    // and ".." segments.
    const std::string keys[] = {"\xe5\xbd\x95\xe9\x9f\xb3 1/a b+c&d=e?.mp3", "debugData/x%41y",
                                "a~b_c-d.e", "a/.hidden/..b/c...txt"};
    for (const auto& key : keys) {
        // The key doubles as the content, so an object stored under another key's name would be
        // noticed.
        const auto result = client.PutObjectFromBuffer(key, key);
        EXPECT_TRUE(result.ok()) << key << ": " << result.error;
        const auto stored = store_.Get(kBucket, key);
        ASSERT_TRUE(stored.has_value()) << key;
        EXPECT_EQ(stored->data, key);
    }
    // Four keys in, four objects out: none was stored a second time under an encoded or decoded
    // spelling.
    EXPECT_EQ(store_.List(kBucket).size(), std::size(keys));
}

// The protocol lets a client give the request's time as a signed x-oss-date header instead of
// Date; the store accepts both, as the real service does, and still checks the time.
TEST_F(ObjectStorageClientTest, StoreAcceptsTheTimeAsDateOrXOssDate) {
    // Uses plain HTTP requests in place of the client, because the test has to choose which header
    // carries the time.
    httplib::Client http("127.0.0.1", store_.port());
    // Signs and sends one small PUT and returns the HTTP status, or -1 when no response came,
    // which matches none of the expected values.
    const auto put = [&](const std::string& key, const std::string& date_header,
                         const std::string& date) {
        tav::oss::HeaderList oss_headers;
        if (date_header == "x-oss-date") oss_headers.emplace_back("x-oss-date", date);
        // The time enters the string to sign once. With x-oss-date it stands among the signed
        // headers and the date field stays empty; with Date it fills that field and the header
        // list is empty.
        const std::string signed_date = date_header == "Date" ? date : "";
        const std::string to_sign =
            tav::oss::StringToSign("PUT", "", "text/plain", signed_date, oss_headers,
                                   tav::oss::CanonicalizedResource(kBucket, key, {}));
        httplib::Headers headers{
            {"Authorization", tav::oss::AuthorizationValue(kId, kKey, to_sign)},
            {date_header, date}};
        auto res = http.Put("/" + std::string(kBucket) + "/" + key, headers, "body", "text/plain");
        return res ? res->status : -1;
    };
    const std::string now = tav::oss::HttpDate(std::time(nullptr));
    // An hour back. The signature for it is computed correctly, so the 403 below can only come
    // from the store's check of the time.
    const std::string old = tav::oss::HttpDate(std::time(nullptr) - 3600);
    EXPECT_EQ(put("with-date", "Date", now), 200);
    EXPECT_EQ(put("with-oss-date", "x-oss-date", now), 200);
    EXPECT_EQ(put("old-oss-date", "x-oss-date", old), 403);
    EXPECT_TRUE(store_.Get(kBucket, "with-oss-date").has_value());
    // A refused request must leave nothing behind, so the status alone is not enough.
    EXPECT_FALSE(store_.Get(kBucket, "old-oss-date").has_value());
}

TEST_F(ObjectStorageClientTest, AppendsAtThePosition) {
    ObjectStorageClient client(Account());
    auto result = client.AppendObject("log.txt", "abc", 0);
    ASSERT_TRUE(result.ok()) << result.error;
    EXPECT_EQ(result.next_append_position, 3u);
    // Each append goes where the previous one ended: "abc" at 0 gives 3, then four more bytes at 3
    // give 7.
    result = client.AppendObject("log.txt", "defg", result.next_append_position);
    ASSERT_TRUE(result.ok()) << result.error;
    EXPECT_EQ(result.next_append_position, 7u);
    EXPECT_EQ(store_.Get(kBucket, "log.txt")->data, "abcdefg");

    // A position other than the length is refused and nothing is added.
    for (uint64_t wrong : {uint64_t{0}, uint64_t{6}, uint64_t{8}}) {
        // With 7 bytes stored, 0 would write over the start, 6 is one short and 8 would leave a
        // gap, so both sides of the only valid position are tried.
        result = client.AppendObject("log.txt", "X", wrong);
        EXPECT_EQ(result.status, 409) << wrong;
        EXPECT_NE(result.error.find("PositionNotEqualToLength"), std::string::npos) << result.error;
    }
    EXPECT_EQ(store_.Get(kBucket, "log.txt")->data, "abcdefg");

    ASSERT_TRUE(client.PutObjectFromBuffer("plain.txt", "p").ok());
    // Position 1 is the true length of "p", so the position cannot be the reason for the refusal;
    // what counts is that the object was made by a plain put.
    result = client.AppendObject("plain.txt", "q", 1);
    EXPECT_EQ(result.status, 409);
    EXPECT_NE(result.error.find("ObjectNotAppendable"), std::string::npos) << result.error;
}

TEST_F(ObjectStorageClientTest, CreatesFolders) {
    ObjectStorageClient client(Account());
    EXPECT_TRUE(client.CreateFolder("exam_not_evaluate/").ok());
    // Given without the closing slash, which the client adds; the call above shows that a slash
    // already there is not doubled.
    EXPECT_TRUE(client.CreateFolder("exam_not_evaluate/12/34").ok());
    const auto keys = store_.List(kBucket);
    // Exactly two objects: the folder in between, "exam_not_evaluate/12/", gets no object of its
    // own.
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[0], "exam_not_evaluate/");
    EXPECT_EQ(keys[1], "exam_not_evaluate/12/34/");
    // A folder is nothing more than an empty object whose key ends in a slash.
    EXPECT_EQ(store_.Get(kBucket, keys[1])->data, "");
    EXPECT_FALSE(client.CreateFolder("").ok());
}

TEST_F(ObjectStorageClientTest, ServiceRefusalsComeBackAsStatusAndText) {
    struct Case {
        const char* name;
        OssAccount account;
        long status;
        const char* code;
    };
    // Each row spoils one part of a valid account, so the code that comes back belongs to that
    // part.
    const Case cases[] = {
        {"wrong key", Account("not-the-key"), 403, "SignatureDoesNotMatch"},
        {"unknown id", OssAccount{store_.endpoint(), "nobody", kKey, kBucket}, 403,
         "InvalidAccessKeyId"},
        {"missing bucket", Account(kKey, "no-such-bucket"), 404, "NoSuchBucket"},
    };
    for (const auto& c : cases) {
        ObjectStorageClient client(c.account);
        const auto result = client.PutObjectFromBuffer("k.txt", "data");
        EXPECT_EQ(result.status, c.status) << c.name;
        EXPECT_FALSE(result.ok()) << c.name;
        EXPECT_NE(result.error.find(c.code), std::string::npos) << c.name << ": " << result.error;
        // Error texts may end up in logs, so the secret key must not appear in them, even when it
        // is the wrong one.
        EXPECT_EQ(result.error.find(c.account.access_key), std::string::npos)
            << "key in error text";
    }
    EXPECT_TRUE(store_.List(kBucket).empty());

    // Affects one request only. The client has to report that 500: had it tried again by itself,
    // the second attempt would have succeeded and hidden the failure.
    store_.FailNext(500, "InternalError");
    ObjectStorageClient client(Account());
    auto result = client.PutObjectFromBuffer("k.txt", "data");
    EXPECT_EQ(result.status, 500);
    // rfind with position 0 can match only at the start, so this checks the beginning of the text
    // and leaves the rest open.
    EXPECT_EQ(result.error.rfind("HTTP 500 InternalError", 0), 0u) << result.error;
    EXPECT_TRUE(client.PutObjectFromBuffer("k.txt", "data").ok());
}

TEST_F(ObjectStorageClientTest, BadInputIsRefusedBeforeSending) {
    struct Case {
        const char* name;
        OssAccount account;
        std::string key;
    };
    // Bucket, key, id and endpoint all end up in the URL or in a header, where a stray character
    // could change the host, the path or the header list. The two-letter bucket and the 1024-byte
    // key are there for their length alone.
    const Case cases[] = {
        {"bucket with upper case", Account(kKey, "Tav-Bucket"), "k"},
        {"bucket too short", Account(kKey, "ab"), "k"},
        {"bucket that would change the host", Account(kKey, "evil.com/x"), "k"},
        {"bucket with a leading dash", Account(kKey, "-tav"), "k"},
        {"empty key", Account(), ""},
        {"absolute key", Account(), "/etc/passwd"},
        {"backslash key", Account(), "\\a"},
        {"key too long", Account(), std::string(1024, 'k')},
        // The path that would go out is not the one signed: the segments are resolved on the way.
        {"key with . and .. segments", Account(), "a/./b/../c.txt"},
        {"key leaving its folder", Account(), "x/../../y.txt"},
        {"key that is ..", Account(), ".."},
        {"key ending in /.", Account(), "a/."},
        {"key starting with ./", Account(), "./a"},
        {"empty access key", Account(""), "k"},
        {"access id that would add a header",
         OssAccount{store_.endpoint(), "id\r\nX-Evil: 1", kKey, kBucket}, "k"},
        {"endpoint of another scheme", OssAccount{"ftp://127.0.0.1", kId, kKey, kBucket}, "k"},
        {"endpoint with user part", OssAccount{"http://user@127.0.0.1", kId, kKey, kBucket}, "k"},
    };
    for (const auto& c : cases) {
        // Building a client from a bad account does not fail; the refusal comes with the first
        // call, as a result with status 0.
        ObjectStorageClient client(c.account);
        const auto result = client.PutObjectFromBuffer(c.key, "x");
        EXPECT_EQ(result.status, 0) << c.name;
        EXPECT_FALSE(result.error.empty()) << c.name;
    }
    ObjectStorageClient client(Account());
    const auto missing = client.PutObjectFromFile("k", (dir_.path() / "missing.mp3").string());
    EXPECT_EQ(missing.status, 0);
    EXPECT_NE(missing.error.find("missing.mp3"), std::string::npos);
    // Opening a folder for reading can succeed on Linux, so a folder given as the file is a case
    // apart from a missing one.
    const auto folder = client.PutObjectFromFile("k", dir_.path().string());
    EXPECT_EQ(folder.status, 0);
    // One check at the end covers every case above, since they share the store: not a single
    // request reached it.
    EXPECT_TRUE(store_.requests().empty());
}

TEST(ObjectStorageUrlTest, PathStyleForAddressesVirtualHostOtherwise) {
    struct Case {
        const char* endpoint;
        const char* url;
    };
    // An endpoint without a scheme gets https, the scheme is matched in any letter case, and a
    // path after the host is dropped. An unsupported scheme gives an empty URL. In the key the
    // space becomes %20 while the slash stays.
    const Case cases[] = {
        {"oss-cn-hangzhou.aliyuncs.com", "https://b-1.oss-cn-hangzhou.aliyuncs.com/a%20b/c.mp3"},
        {"http://oss-cn-beijing.aliyuncs.com/",
         "http://b-1.oss-cn-beijing.aliyuncs.com/a%20b/c.mp3"},
        {"HTTPS://127.0.0.1:8443", "https://127.0.0.1:8443/b-1/a%20b/c.mp3"},
        {"http://localhost:9000/ignored/path", "http://localhost:9000/b-1/a%20b/c.mp3"},
        {"ftp://example.com", ""},
    };
    for (const auto& c : cases) {
        ObjectStorageClient client(OssAccount{c.endpoint, "id", "key", "b-1"});
        EXPECT_EQ(client.ObjectUrl("a b/c.mp3"), c.url) << c.endpoint;
    }
    // Only the last path segment counts, so ".mp3" in a folder name does not decide the type.
    EXPECT_EQ(ObjectStorageClient::ContentTypeFor("dir.mp3/file"), "application/octet-stream");
    EXPECT_EQ(ObjectStorageClient::ContentTypeFor("X.WEBM"), "video/webm");
}

// A TLS server with a certificate that no authority signed: the client must refuse it.
TEST(ObjectStorageTlsTest, UntrustedCertificateIsRefused) {
    tavtest::TempDir dir;
    EVP_PKEY* key = EVP_EC_gen("P-256");
    ASSERT_NE(key, nullptr);
    X509* cert = X509_new();
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    // Valid from a minute ago until an hour from now, so the dates give no reason to refuse it and
    // the missing authority does.
    X509_gmtime_adj(X509_getm_notBefore(cert), -60);
    X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
    // Issuer and subject are the same and the key signs itself, which makes the certificate
    // self-signed. Signing comes last because the signature covers the fields set before it.
    X509_set_issuer_name(cert, name);
    X509_sign(cert, key, EVP_sha256());
    const std::string cert_path = (dir.path() / "cert.pem").string();
    const std::string key_path = (dir.path() / "key.pem").string();
    std::FILE* f = std::fopen(cert_path.c_str(), "w");
    PEM_write_X509(f, cert);
    std::fclose(f);
    f = std::fopen(key_path.c_str(), "w");
    // Written without a cipher or passphrase, so the server can load the key without asking for
    // one.
    PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr);
    std::fclose(f);
    // The server reads both from the closed files, so the objects in memory are no longer needed.
    X509_free(cert);
    EVP_PKEY_free(key);

    httplib::SSLServer server(cert_path.c_str(), key_path.c_str());
    ASSERT_TRUE(server.is_valid());
    // Atomic because the handler runs on the server's threads.
    std::atomic<int> served{0};
    server.Put(R"(/.*)", [&served](const httplib::Request&, httplib::Response& res) {
        ++served;
        res.status = 200;
    });
    // Binding before the thread starts makes the port known here, for the client's endpoint.
    const int port = server.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port, 0);
    std::thread thread([&server] { server.listen_after_bind(); });
    // Waits in up to 2000 steps of a millisecond, so that the request meets a running server and
    // does not fail for lack of one.
    for (int i = 0; i < 2000 && !server.is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));

    ObjectStorageClient client(
        OssAccount{"https://127.0.0.1:" + std::to_string(port), "id", "key", "tav-bucket"});
    const auto result = client.PutObjectFromBuffer("k.txt", "data");
    // Stopping makes listen_after_bind return; without it the join would never end.
    server.stop();
    thread.join();
    EXPECT_EQ(result.status, 0);
    EXPECT_NE(result.error.find("certificate"), std::string::npos) << result.error;
    // The refusal has to come during the handshake: a client that sent the object first and
    // complained afterwards would have raised this count.
    EXPECT_EQ(served.load(), 0);
}

}  // namespace
