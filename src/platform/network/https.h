// One HTTPS GET (the web lookup). The address is the setting "HTTPS_BASE"
// followed by a path; only https is spoken, and the server's certificate and host
// name are always checked: against the CA file of the setting "CA_FILE" when it is
// set and not empty, else against the system's CA store. Failures leave Windows
// Internet codes in the thread's last error (platform/error.h). Nothing is logged.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

struct HttpsGetOptions {
    std::string agent;                           // user agent sent with the request
    size_t maxBytes = 1000;                      // the longest answer taken
    std::chrono::milliseconds timeLimit{30000};  // for the whole request, connecting included
    // Use the proxy that the environment configures (https_proxy, no_proxy). Off,
    // the request goes straight to the server whatever the environment says.
    bool systemProxy = false;
};

struct HttpsAnswer {
    std::string body;      // the answer's bytes, at most maxBytes
    long status = 0;       // the HTTP status, 0 when none arrived
    bool tooLong = false;  // the answer held more than maxBytes bytes
};

// The address of a path: the setting "HTTPS_BASE" followed by `path` (one slash
// between them when both bring one); empty when the setting is missing.
std::string HttpsUrl(std::string_view path);

// GETs HttpsUrl(path). True when the server answered with status 200 and at most
// maxBytes bytes; the answer is in `answer` (also after most failures, as far as
// it came). Errors:
//   kErrInternetInvalidUrl (12005)            no base address, not https, bad address
//   kErrInternetNameNotResolved (12007)       the host name does not resolve
//   kErrInternetCannotConnect (12029)         nobody accepts the connection
//   kErrInternetTimeout (12002)               the time limit passed
//   kErrInternetSecurityFailure (12175)       certificate or host name not trusted,
//                                             CA file unreadable
//   kErrInternetSecurityChannelError (12157)  the TLS handshake failed otherwise
//   kErrInternetConnectionAborted (12030)     the connection broke off
//   kErrHttpInvalidServerResponse (12152)     a status other than 200 (see status)
//   kErrInsufficientBuffer (122)              more than maxBytes bytes (tooLong set;
//                                             body holds the first maxBytes)
//   kErrInternetInternalError (12004)         anything else
bool HttpsGet(std::string_view path, const HttpsGetOptions& options, HttpsAnswer& answer);

// The same for a whole address.
bool HttpsGetUrl(std::string_view url, const HttpsGetOptions& options, HttpsAnswer& answer);

}  // namespace platform
