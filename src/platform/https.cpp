/*
 * Fetches one HTTPS resource through libcurl linked in directly and turns the outcome into Windows
 * Internet error codes. HttpsGet builds the address from the base setting through HttpsUrl and
 * hands it to HttpsGetUrl, which checks the scheme, sets up one easy handle and runs the transfer.
 * OnData and HttpsGetUrl share a Receiver: the callback records the status and stops on a status
 * other than 200 or on an answer past maxBytes, and HttpsGetUrl reads those flags before the curl
 * result to choose the error.
 */
#include "platform/https.h"

#include "platform/error.h"
#include "platform/settings.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>
#include <optional>

namespace platform {
namespace {

// Runs curl's process-wide setup once however many threads make requests; call_once makes late
// callers wait until the first call has finished.
void GlobalInit()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Lets a unique_ptr release the easy handle on every return path of HttpsGetUrl.
struct EasyDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};

struct Receiver {
    CURL* curl = nullptr;
    HttpsAnswer* answer = nullptr;
    size_t maxBytes = 0;
    bool badStatus = false;  // aborted because the status was not 200
};

// Called by curl for each chunk of the body. Returning fewer bytes than offered makes curl stop
// with a write error, which HttpsGetUrl reports through badStatus or tooLong rather than through
// MapCurlError. Example: maxBytes 1000, 900 bytes kept, a 300-byte chunk arrives: 100 are
// appended, tooLong is set and the body ends at exactly 1000.
size_t OnData(char* data, size_t size, size_t count, void* user)
{
    Receiver& r = *static_cast<Receiver*>(user);
    const size_t n = size * count;
    if (r.answer->status == 0)
        curl_easy_getinfo(r.curl, CURLINFO_RESPONSE_CODE, &r.answer->status);
    if (r.answer->status != 200) {
        // The body of a failure is of no use; stop reading.
        r.badStatus = true;
        return 0;
    }
    std::string& body = r.answer->body;
    if (n > r.maxBytes - body.size()) {
        body.append(data, r.maxBytes - body.size());
        r.answer->tooLong = true;
        return 0;  // ends the transfer
    }
    body.append(data, n);
    return n;
}

// Every curl code not named here becomes the internal error.
uint32_t MapCurlError(CURLcode rc)
{
    switch (rc) {
        case CURLE_UNSUPPORTED_PROTOCOL:
        case CURLE_URL_MALFORMAT:
            return kErrInternetInvalidUrl;
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
            return kErrInternetNameNotResolved;
        case CURLE_COULDNT_CONNECT:
            return kErrInternetCannotConnect;
        case CURLE_OPERATION_TIMEDOUT:
            return kErrInternetTimeout;
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_INVALIDCERTSTATUS:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
            return kErrInternetSecurityFailure;
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_ENGINE_INITFAILED:
        case CURLE_SSL_ENGINE_NOTFOUND:
        case CURLE_SSL_ENGINE_SETFAILED:
            return kErrInternetSecurityChannelError;
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
        case CURLE_GOT_NOTHING:
        case CURLE_PARTIAL_FILE:
            return kErrInternetConnectionAborted;
        case CURLE_WEIRD_SERVER_REPLY:
            return kErrHttpInvalidServerResponse;
        case CURLE_OUT_OF_MEMORY:
            return kErrNotEnoughMemory;
        default:
            return kErrInternetInternalError;
    }
}

bool StartsWithHttps(std::string_view url)
{
    constexpr std::string_view kScheme = "https://";
    if (url.size() < kScheme.size())
        return false;
    for (size_t i = 0; i < kScheme.size(); ++i) {
        char c = url[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != kScheme[i])
            return false;
    }
    return true;
}

// Sets the thread's last error and gives false, so each failure path is a single return.
bool Fail(uint32_t code)
{
    SetLastError(code);
    return false;
}

}  // namespace

std::string HttpsUrl(std::string_view path)
{
    std::optional<std::string> base = GetSetting(kSettingHttpsBase);
    if (!base || base->empty())
        return {};
    std::string url = *base;
    if (!url.empty() && url.back() == '/' && !path.empty() && path.front() == '/')
        url.pop_back();
    url.append(path);
    return url;
}

bool HttpsGet(std::string_view path, const HttpsGetOptions& options, HttpsAnswer& answer)
{
    std::string url = HttpsUrl(path);
    if (url.empty()) {
        answer = HttpsAnswer{};
        return Fail(kErrInternetInvalidUrl);
    }
    return HttpsGetUrl(url, options, answer);
}

bool HttpsGetUrl(std::string_view url, const HttpsGetOptions& options, HttpsAnswer& answer)
{
    answer = HttpsAnswer{};
    if (!StartsWithHttps(url))
        return Fail(kErrInternetInvalidUrl);

    GlobalInit();
    std::unique_ptr<CURL, EasyDeleter> curl(curl_easy_init());
    if (!curl)
        return Fail(kErrInternetInternalError);
    CURL* c = curl.get();

    Receiver receiver{c, &answer, options.maxBytes, false};
    const std::string urlText(url);
    // curl takes a limit of 0 as no limit at all, so a zero or negative timeLimit becomes 1 ms
    // instead.
    const long limitMs = options.timeLimit.count() > 0 ? static_cast<long>(options.timeLimit.count()) : 1;
    std::optional<std::string> caFile = GetSetting(kSettingCaFile);

    bool ok = curl_easy_setopt(c, CURLOPT_URL, urlText.c_str()) == CURLE_OK;
    ok = ok && curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https") == CURLE_OK;
    // Redirects are not followed: a 301 or 302 comes back as its status and fails as a status
    // other than 200.
    ok = ok && curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L) == CURLE_OK;
    ok = ok && curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK;
    ok = ok && curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK;
    if (caFile && !caFile->empty())
        ok = ok && curl_easy_setopt(c, CURLOPT_CAINFO, caFile->c_str()) == CURLE_OK;
    // An empty proxy text switches off the proxy that the environment may name.
    if (!options.systemProxy)
        ok = ok && curl_easy_setopt(c, CURLOPT_PROXY, "") == CURLE_OK;
    ok = ok && curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L) == CURLE_OK;
    ok = ok && curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, limitMs) == CURLE_OK;
    ok = ok && curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, limitMs) == CURLE_OK;
    if (!options.agent.empty())
        ok = ok && curl_easy_setopt(c, CURLOPT_USERAGENT, options.agent.c_str()) == CURLE_OK;
    ok = ok && curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &OnData) == CURLE_OK;
    ok = ok && curl_easy_setopt(c, CURLOPT_WRITEDATA, &receiver) == CURLE_OK;
    if (!ok)
        return Fail(kErrInternetInternalError);

    const CURLcode rc = curl_easy_perform(c);
    long status = 0;
    if (curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK)
        answer.status = status;

    // badStatus covers a body that OnData cut off; the status test covers an answer with an empty
    // body, where OnData never ran. Either way the partial body is dropped.
    if (receiver.badStatus || (rc == CURLE_OK && answer.status != 200)) {
        answer.body.clear();
        return Fail(kErrHttpInvalidServerResponse);
    }
    if (answer.tooLong)
        return Fail(kErrInsufficientBuffer);
    if (rc != CURLE_OK)
        return Fail(MapCurlError(rc));
    return true;
}

}  // namespace platform
