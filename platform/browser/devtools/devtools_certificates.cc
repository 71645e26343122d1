/*
 * Maps certificate error names to codes and status bits, and collects and describes the
 * certificates a server presents. FetchServerCertificates opens a TLS connection of its own and
 * returns the presented chain as DER strings; CertificateInfoFromChain takes such a list and uses
 * OpenSSL to add PEM text for every entry and names, serial and dates for the first. Network and
 * parsing failures come back as empty values: no chain, an empty PEM string, a date of 0. The
 * functions share no changing state, so a chain can be fetched on one thread and described on
 * another.
 */
#include "platform/browser/devtools/devtools_certificates.h"

#include <fcntl.h>
#include <netdb.h>
#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <map>
#include <memory>

#include "common/sigpipe_guard.h"
#include "platform/browser/resource.h"
#include "platform/browser/thread_check.h"

namespace tav::browser::devtools {

namespace {

// Bits of the framework's certificate status.
constexpr uint32_t Bit(int n) { return uint32_t(1) << n; }

// The deleters let unique_ptr release OpenSSL objects on every early return; each type has its own
// free function and must not be mixed with another.
struct X509Free {
    void operator()(X509* x) const { X509_free(x); }
};
struct BioFree {
    void operator()(BIO* b) const { BIO_free(b); }
};
struct SslCtxFree {
    void operator()(SSL_CTX* c) const { SSL_CTX_free(c); }
};
struct SslFree {
    void operator()(SSL* s) const { SSL_free(s); }
};

// Display name as the framework gives it: the common name, else the first organisation, else
// the first organisational unit, else "".
std::string DisplayName(const X509_NAME* name) {
    if (!name) return "";
    for (int nid : {NID_commonName, NID_organizationName, NID_organizationalUnitName}) {
        // Searching from -1 starts at the first entry, so the first of several entries of one kind
        // is used.
        const int index = X509_NAME_get_index_by_NID(name, nid, -1);
        if (index < 0) continue;
        const ASN1_STRING* data = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, index));
        unsigned char* utf8 = nullptr;
        const int length = ASN1_STRING_to_UTF8(&utf8, data);
        // On a negative length OpenSSL has allocated no buffer, so there is nothing to free before
        // trying the next kind.
        if (length < 0) continue;
        std::string text(reinterpret_cast<char*>(utf8), static_cast<size_t>(length));
        OPENSSL_free(utf8);
        // A name that is present but empty does not end the search; the next kind gets its turn.
        if (!text.empty()) return text;
    }
    return "";
}

// Seconds since the Unix epoch, read as UTC by timegm, or 0 when the time is missing or
// unreadable. The null check must come first, since ASN1_TIME_to_tm takes null to mean the current
// time.
int64_t Seconds(const ASN1_TIME* time) {
    std::tm tm{};
    if (!time || ASN1_TIME_to_tm(time, &tm) != 1) return 0;
    return static_cast<int64_t>(timegm(&tm));
}

// The serial number as its DER integer's content: big-endian, with the leading zero byte a
// positive number whose first bit is set carries.
std::string SerialBytes(const ASN1_INTEGER* serial) {
    if (!serial) return "";
    std::string bytes(reinterpret_cast<const char*>(ASN1_STRING_get0_data(serial)),
                      static_cast<size_t>(ASN1_STRING_length(serial)));
    // A serial of zero may be stored without content bytes; it becomes one zero byte, which also
    // makes the read of bytes[0] below valid.
    if (bytes.empty()) bytes.assign(1, '\0');
    // OpenSSL keeps the magnitude without DER's sign padding. A positive serial stored as 80 01
    // becomes 00 80 01, while 7F 01 stays as it is.
    if (ASN1_STRING_type(serial) != V_ASN1_NEG_INTEGER &&
        (static_cast<unsigned char>(bytes[0]) & 0x80))
        bytes.insert(bytes.begin(), '\0');
    return bytes;
}

std::string Pem(X509* certificate) {
    std::unique_ptr<BIO, BioFree> bio(BIO_new(BIO_s_mem()));
    if (!bio || PEM_write_bio_X509(bio.get(), certificate) != 1) return "";
    char* data = nullptr;
    // The pointer leads into the BIO's own buffer, so the text is copied into a string before the
    // BIO is freed.
    const long length = BIO_get_mem_data(bio.get(), &data);
    return length > 0 ? std::string(data, static_cast<size_t>(length)) : std::string();
}

std::unique_ptr<X509, X509Free> ParseDer(const std::string& der) {
    // d2i_X509 moves the pointer it is given, hence a local one. Unreadable bytes give null, which
    // the caller has to test.
    const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
    X509* x = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
    return std::unique_ptr<X509, X509Free>(x);
}

// A connected TCP socket to host:port within the limit; -1 otherwise.
int Connect(const std::string& host, const std::string& port, std::chrono::milliseconds limit) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0) return -1;
    int fd = -1;
    // Addresses are tried in the resolver's order until one connects. Sockets start non-blocking
    // so that connect returns at once and poll can bound the wait.
    for (addrinfo* a = found; a && fd < 0; a = a->ai_next) {
        fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
        if (fd < 0) continue;
        int rc = ::connect(fd, a->ai_addr, a->ai_addrlen);
        if (rc != 0 && errno == EINPROGRESS) {
            pollfd p{fd, POLLOUT, 0};
            int error = 0;
            socklen_t size = sizeof error;
            // A socket also turns writable when its connection has failed, so SO_ERROR decides
            // whether it is connected.
            if (::poll(&p, 1, static_cast<int>(limit.count())) == 1 &&
                ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0)
                rc = 0;
        }
        if (rc != 0) {
            ::close(fd);
            // Back to -1, both to keep the loop going and to report failure if this was the last
            // address.
            fd = -1;
        }
    }
    freeaddrinfo(found);
    if (fd < 0) return -1;
    // The handshake runs blocking, each read and write bounded by the limit.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // Splits the limit into whole seconds and microseconds: 2500 ms gives 2 s and 500000 us.
    timeval tv{static_cast<time_t>(limit.count() / 1000),
               static_cast<suseconds_t>((limit.count() % 1000) * 1000)};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    return fd;
}

}  // namespace

// The status bit can't be computed from the code: -201 goes with bit 1 (value 2), but -212 with
// bit 14 (value 16384). A new entry needs both written out.
CertError CertErrorForType(const std::string& type) {
    static const std::map<std::string, CertError> kErrors = {
        {"ERR_CERT_COMMON_NAME_INVALID", {-200, "ERR_CERT_COMMON_NAME_INVALID", Bit(0)}},
        {"ERR_CERT_DATE_INVALID", {-201, "ERR_CERT_DATE_INVALID", Bit(1)}},
        {"ERR_CERT_AUTHORITY_INVALID", {-202, "ERR_CERT_AUTHORITY_INVALID", Bit(2)}},
        {"ERR_CERT_CONTAINS_ERRORS", {-203, "ERR_CERT_CONTAINS_ERRORS", Bit(3)}},
        {"ERR_CERT_NO_REVOCATION_MECHANISM", {-204, "ERR_CERT_NO_REVOCATION_MECHANISM", Bit(4)}},
        {"ERR_CERT_UNABLE_TO_CHECK_REVOCATION",
         {-205, "ERR_CERT_UNABLE_TO_CHECK_REVOCATION", Bit(5)}},
        {"ERR_CERT_REVOKED", {-206, "ERR_CERT_REVOKED", Bit(6)}},
        {"ERR_CERT_INVALID", {-207, "ERR_CERT_INVALID", Bit(7)}},
        {"ERR_CERT_WEAK_SIGNATURE_ALGORITHM", {-208, "ERR_CERT_WEAK_SIGNATURE_ALGORITHM", Bit(8)}},
        {"ERR_CERT_NON_UNIQUE_NAME", {-210, "ERR_CERT_NON_UNIQUE_NAME", Bit(10)}},
        {"ERR_CERT_WEAK_KEY", {-211, "ERR_CERT_WEAK_KEY", Bit(11)}},
        {"ERR_CERT_NAME_CONSTRAINT_VIOLATION",
         {-212, "ERR_CERT_NAME_CONSTRAINT_VIOLATION", Bit(14)}},
        {"ERR_CERT_VALIDITY_TOO_LONG", {-213, "ERR_CERT_VALIDITY_TOO_LONG", Bit(15)}},
        {"ERR_CERTIFICATE_TRANSPARENCY_REQUIRED",
         {-214, "ERR_CERTIFICATE_TRANSPARENCY_REQUIRED", Bit(20)}},
        {"ERR_CERT_SYMANTEC_LEGACY", {-215, "ERR_CERT_SYMANTEC_LEGACY", Bit(21)}},
        {"ERR_CERT_KNOWN_INTERCEPTION_BLOCKED",
         {-217, "ERR_CERT_KNOWN_INTERCEPTION_BLOCKED", Bit(22)}},
    };
    // Looking backwards from position 0 tests for the prefix only; "net::ERR_CERT_REVOKED" loses
    // its first five characters and is found as "ERR_CERT_REVOKED".
    const std::string name = type.rfind("net::", 0) == 0 ? type.substr(5) : type;
    auto it = kErrors.find(name);
    return it == kErrors.end() ? CertError{} : it->second;
}

CertificateInfo CertificateInfoFromChain(const std::vector<std::string>& der_chain) {
    CertificateInfo info;
    info.der_chain = der_chain;
    for (size_t i = 0; i < der_chain.size(); ++i) {
        auto certificate = ParseDer(der_chain[i]);
        // An unreadable certificate still adds an empty string, so that pem_chain[i] keeps
        // describing der_chain[i].
        info.pem_chain.push_back(certificate ? Pem(certificate.get()) : std::string());
        if (i != 0 || !certificate) continue;
        info.subject = DisplayName(X509_get_subject_name(certificate.get()));
        info.issuer = DisplayName(X509_get_issuer_name(certificate.get()));
        info.serial = SerialBytes(X509_get0_serialNumber(certificate.get()));
        info.valid_start = Seconds(X509_get0_notBefore(certificate.get()));
        info.valid_expiry = Seconds(X509_get0_notAfter(certificate.get()));
    }
    return info;
}

std::vector<std::string> FetchServerCertificates(const std::string& url,
                                                 std::chrono::milliseconds limit) {
    TAV_DCHECK_CURRENTLY_ON(kFile);
    UrlParts parts;
    if (!ParseUrl(url, parts) || parts.scheme != "https" || parts.host.empty()) return {};
    std::string host = parts.host;
    const bool literal_v6 = host.size() > 2 && host.front() == '[' && host.back() == ']';
    // getaddrinfo wants an IPv6 literal without the URL's brackets: "[::1]" becomes "::1".
    if (literal_v6) host = host.substr(1, host.size() - 2);
    const int fd = Connect(host, parts.port.empty() ? "443" : parts.port, limit);
    if (fd < 0) return {};
    std::vector<std::string> chain;
    // Writing to a connection the peer has closed raises SIGPIPE, which by default ends the
    // process; the guard is therefore set up before the handshake and lasts through the shutdown.
    tav::SigpipeGuard no_sigpipe;
    std::unique_ptr<SSL_CTX, SslCtxFree> context(SSL_CTX_new(TLS_client_method()));
    std::unique_ptr<SSL, SslFree> ssl(context ? SSL_new(context.get()) : nullptr);
    if (ssl && SSL_set_fd(ssl.get(), fd) == 1) {
        // Only the presented chain is wanted; the browser has judged it already.
        SSL_set_verify(ssl.get(), SSL_VERIFY_NONE, nullptr);
        const bool numeric =
            literal_v6 || host.find_first_not_of("0123456789.") == std::string::npos;
        if (!numeric) SSL_set_tlsext_host_name(ssl.get(), host.c_str());
        if (SSL_connect(ssl.get()) == 1) {
            // On the client side this chain includes the server's own certificate. It belongs to
            // the SSL object, so it is not freed here and is copied out as DER while ssl still
            // lives.
            if (STACK_OF(X509)* peers = SSL_get_peer_cert_chain(ssl.get())) {
                for (int i = 0; i < sk_X509_num(peers); ++i) {
                    unsigned char* der = nullptr;
                    const int length = i2d_X509(sk_X509_value(peers, i), &der);
                    if (length <= 0) continue;
                    chain.emplace_back(reinterpret_cast<char*>(der), static_cast<size_t>(length));
                    OPENSSL_free(der);
                }
            }
            SSL_shutdown(ssl.get());
        }
    }
    // OpenSSL's error queue belongs to the thread; errors left from a failed handshake could be
    // blamed on a later TLS call made on it.
    ERR_clear_error();
    // SSL_set_fd leaves the descriptor in the caller's ownership, so it is closed by hand, after
    // the SSL object that uses it has gone.
    ssl.reset();
    ::close(fd);
    return chain;
}

}  // namespace tav::browser::devtools
