// libcurl as widget fetches use it: loaded with the first fetch rather than with the app. It brings OpenSSL,
// GnuTLS, SSH, LDAP and Kerberos with it, several megabytes on every start of a desktop whose widgets may
// never use the network.
#pragma once

#include "Support/Result.h"

#include <ctime>
#include <curl/curl.h>
#include <memory>
#include <string>

namespace zembrio {

struct CurlLibrary {
    CURL* (*easyInit)();
    CURLcode (*easySetopt)(CURL*, CURLoption, ...);
    CURLcode (*easyPerform)(CURL*);
    CURLcode (*easyGetinfo)(CURL*, CURLINFO, ...);
    void (*easyReset)(CURL*);
    void (*easyCleanup)(CURL*);
    const char* (*easyStrerror)(CURLcode);
    curl_slist* (*slistAppend)(curl_slist*, const char*);
    void (*slistFreeAll)(curl_slist*);
    std::time_t (*getdate)(const char*, const std::time_t*);

    // The library, loaded and initialised by the first call on any thread and kept until the app ends; or
    // the sentence that says why it could not be loaded.
    static const Result<CurlLibrary>& load();
};

// An easy handle, cleaned up through the library that made it. (CURL is void, so it has no line in the
// holders' table.)
struct CurlEasyCleanup {
    void operator()(CURL* handle) const { CurlLibrary::load()->easyCleanup(handle); }
};
using CurlEasyHandle = std::unique_ptr<CURL, CurlEasyCleanup>;

} // namespace zembrio
