/*
 * Performs one HTTPS GET with libcurl loaded at run time and maps the outcome to Windows Internet
 * error codes. Curl loads the library and resolves its six functions on first use, and every later
 * call goes through the pointers it keeps. HttpsGet turns a path into an address through HttpsUrl
 * and passes it to HttpsGetUrl, which checks the scheme, configures an easy handle and runs the
 * transfer. OnData and HttpsGetUrl share a Receiver carrying the status and the flags for a bad
 * status or an overlong answer, which are checked before the curl result.
 */
#include "platform/network/https.h"

#include "platform/error.h"
#include "platform/processes/library.h"
#include "platform/settings.h"

// The library is loaded with the first request (most runs make none), so its
// functions are called through pointers and the type-checking macros stay off.
#define CURL_DISABLE_TYPECHECK 1
#include <curl/curl.h>

#include <memory>
#include <mutex>
#include <optional>

namespace platform {
namespace {

// The functions of the HTTPS library, loaded once and kept for the process.
struct CurlApi {
    CURLcode (*global_init)(long) = nullptr;
    CURL* (*easy_init)() = nullptr;
    void (*easy_cleanup)(CURL*) = nullptr;
    // These two are variadic, so each value passed must already have the type its option expects,
    // such as 0L rather than 0 for a long.
    CURLcode (*easy_setopt)(CURL*, CURLoption, ...) = nullptr;
    CURLcode (*easy_perform)(CURL*) = nullptr;
    CURLcode (*easy_getinfo)(CURL*, CURLINFO, ...) = nullptr;
};

// Fills `fn` with the named export, cast to the pointer type of the field given; false when the
// library has no such name.
template <typename Fn>
bool ResolveSymbol(LibraryHandle library, const char* name, Fn& fn)
{
    fn = reinterpret_cast<Fn>(GetProcAddress(library, name));
    return fn != nullptr;
}

// Null when the library or one of its functions is missing.
const CurlApi* Curl()
{
    // The lambda runs once, on the first call from any thread, and its result is cached: after a
    // failure every later request fails at once, with no second attempt at loading.
    static const CurlApi* api = []() -> const CurlApi* {
        LibraryHandle library = LoadLibrary("libcurl.so.4");
        if (!library)
            return nullptr;
        // Static so the pointer handed out stays valid for the whole process; the library is freed
        // only on the failure path below.
        static CurlApi a;
        bool ok = ResolveSymbol(library, "curl_global_init", a.global_init);
        ok = ok && ResolveSymbol(library, "curl_easy_init", a.easy_init);
        ok = ok && ResolveSymbol(library, "curl_easy_cleanup", a.easy_cleanup);
        ok = ok && ResolveSymbol(library, "curl_easy_setopt", a.easy_setopt);
        ok = ok && ResolveSymbol(library, "curl_easy_perform", a.easy_perform);
        ok = ok && ResolveSymbol(library, "curl_easy_getinfo", a.easy_getinfo);
        // global_init runs only once all six functions were found; if it fails the library is
        // released and no table is handed out.
        if (!ok || a.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
            FreeLibrary(library);
            return nullptr;
        }
        return &a;
    }();
    return api;
}

struct EasyDeleter {
    // Only reached for a handle made through a non-null table, so Curl() here returns that cached
    // table.
    void operator()(CURL* c) const { Curl()->easy_cleanup(c); }
};

struct Receiver {
    CURL* curl = nullptr;
    HttpsAnswer* answer = nullptr;
    size_t maxBytes = 0;
    bool badStatus = false;  // aborted because the status was not 200
};

// curl calls this once per received chunk; returning a count other than the chunk's size ends the
// transfer with a write error, which HttpsGetUrl reports from badStatus or tooLong rather than
// from the curl code. Example: maxBytes 1000, 900 kept, a 300-byte chunk: 100 are appended and
// tooLong is set.
size_t OnData(char* data, size_t size, size_t count, void* user)
{
    Receiver& r = *static_cast<Receiver*>(user);
    const size_t n = size * count;
    // Read at the first chunk, when the headers have already arrived.
    if (r.answer->status == 0)
        Curl()->easy_getinfo(r.curl, CURLINFO_RESPONSE_CODE, &r.answer->status);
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

// Groups curl results into the Windows Internet codes listed in https.h; anything not named falls
// to the internal error.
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

    // A missing library or function surfaces as the internal error, like any other local failure.
    const CurlApi* api = Curl();
    if (!api)
        return Fail(kErrInternetInternalError);
    std::unique_ptr<CURL, EasyDeleter> curl(api->easy_init());
    if (!curl)
        return Fail(kErrInternetInternalError);
    CURL* c = curl.get();

    Receiver receiver{c, &answer, options.maxBytes, false};
    const std::string urlText(url);
    // A limit of 0 would mean no limit to curl, so zero or negative limits are raised to 1 ms; the
    // same value also bounds connecting alone.
    const long limitMs = options.timeLimit.count() > 0 ? static_cast<long>(options.timeLimit.count()) : 1;
    std::optional<std::string> caFile = GetSetting(kSettingCaFile);

    bool ok = api->easy_setopt(c, CURLOPT_URL, urlText.c_str()) == CURLE_OK;
    ok = ok && api->easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https") == CURLE_OK;
    // Redirects are not followed; a 3xx status ends in the status failure below.
    ok = ok && api->easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L) == CURLE_OK;
    ok = ok && api->easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK;
    ok = ok && api->easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK;
    if (caFile && !caFile->empty())
        ok = ok && api->easy_setopt(c, CURLOPT_CAINFO, caFile->c_str()) == CURLE_OK;
    // An empty proxy text switches off the proxy that the environment may name.
    if (!options.systemProxy)
        ok = ok && api->easy_setopt(c, CURLOPT_PROXY, "") == CURLE_OK;
    // Keeps curl from using signals for its timeouts, so that requests can run on several threads.
    ok = ok && api->easy_setopt(c, CURLOPT_NOSIGNAL, 1L) == CURLE_OK;
    ok = ok && api->easy_setopt(c, CURLOPT_TIMEOUT_MS, limitMs) == CURLE_OK;
    ok = ok && api->easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, limitMs) == CURLE_OK;
    if (!options.agent.empty())
        ok = ok && api->easy_setopt(c, CURLOPT_USERAGENT, options.agent.c_str()) == CURLE_OK;
    ok = ok && api->easy_setopt(c, CURLOPT_WRITEFUNCTION, &OnData) == CURLE_OK;
    ok = ok && api->easy_setopt(c, CURLOPT_WRITEDATA, &receiver) == CURLE_OK;
    if (!ok)
        return Fail(kErrInternetInternalError);

    const CURLcode rc = api->easy_perform(c);
    long status = 0;
    // Read again after the transfer because OnData never runs for an answer without a body.
    if (api->easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK)
        answer.status = status;

    // The status check comes first: a body cut off for a bad status must be reported as that, not
    // as too long or as curl's write error.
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
