// Loads libcurl by its name for the ABI the app is built against, and looks up the functions fetches call.
#include "Bridge/CurlLibrary.h"

#include "Support/GLibPtr.h"

#include <dlfcn.h>

namespace zembrio {

namespace {

constexpr const char* libraryName = "libcurl.so.4";

template <typename Function> bool lookUp(void* library, const char* name, Function& function)
{
    function = reinterpret_cast<Function>(dlsym(library, name));
    return function != nullptr;
}

Result<CurlLibrary> loadLibrary()
{
    // Never closed: libcurl keeps threads and global state that would outlive its code.
    void* library = dlopen(libraryName, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        const char* reason = dlerror();
        return failure(std::string("Widgets can't use the network: ") + libraryName + " could not be loaded ("
            + (reason ? reason : "no reason given") + ").");
    }
    CurlLibrary curl {};
    CURLcode (*globalInit)(long) = nullptr;
    bool found = lookUp(library, "curl_global_init", globalInit)
        && lookUp(library, "curl_easy_init", curl.easyInit)
        && lookUp(library, "curl_easy_setopt", curl.easySetopt)
        && lookUp(library, "curl_easy_perform", curl.easyPerform)
        && lookUp(library, "curl_easy_getinfo", curl.easyGetinfo)
        && lookUp(library, "curl_easy_reset", curl.easyReset)
        && lookUp(library, "curl_easy_cleanup", curl.easyCleanup)
        && lookUp(library, "curl_easy_strerror", curl.easyStrerror)
        && lookUp(library, "curl_slist_append", curl.slistAppend)
        && lookUp(library, "curl_slist_free_all", curl.slistFreeAll)
        && lookUp(library, "curl_getdate", curl.getdate);
    if (!found)
        return failure(std::string("Widgets can't use the network: ") + libraryName
            + " lacks a function it should have.");
    if (globalInit(CURL_GLOBAL_DEFAULT) != CURLE_OK)
        return failure(std::string("Widgets can't use the network: ") + libraryName + " could not start.");
    return curl;
}

} // namespace

const Result<CurlLibrary>& CurlLibrary::load()
{
    static const Result<CurlLibrary> library = loadLibrary();
    return library;
}

// A header list only exists once the library has made it.
void freeCurlList(curl_slist* list)
{
    CurlLibrary::load()->slistFreeAll(list);
}

} // namespace zembrio
