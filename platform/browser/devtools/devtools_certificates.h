#pragma once
// Certificate errors as the protocol reports them (the network error's name, the request URL)
// and as browser clients know them (the error code, the framework's certificate-status bits
// and the server's certificate chain).
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/browser/browser.h"

namespace tav::browser::devtools {

struct CertError {
    int code = -2;
    std::string name = "ERR_FAILED";
    uint32_t cert_status = 0;
};

// The error of a protocol error type ("ERR_CERT_AUTHORITY_INVALID", with or without "net::");
// an unknown type is the general failure without status bits.
CertError CertErrorForType(const std::string& type);

// The certificate details of a chain of DER certificates (the server's first). A chain whose
// first certificate cannot be read gives no subject, issuer, serial or dates, but the DER list
// as it came.
CertificateInfo CertificateInfoFromChain(const std::vector<std::string>& der_chain);

// The chain an https server presents: a TLS handshake with the URL's host and port (no request
// is sent, the chain is not checked). Empty when the URL is not https or the server does not
// complete the handshake within the limit. Blocks: FILE thread.
std::vector<std::string> FetchServerCertificates(const std::string& url,
                                                 std::chrono::milliseconds limit);

}  // namespace tav::browser::devtools
