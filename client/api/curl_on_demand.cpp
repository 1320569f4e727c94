// libcurl is opened when the program first uses it, not at start. Its closure (TLS, LDAP, SSH,
// RTMP, Kerberos and theirs: sixteen libraries) cost every start, the command-line modes that
// never make a request included, a few milliseconds and megabytes. The program calls libcurl's
// functions by their own names; the definitions here forward each call to the library opened on
// the first one. They are hidden (this file is compiled with hidden visibility), so libcurl's own
// calls into its interface never reach them. Without the library every call fails the way
// libcurl's do when they cannot start (a null handle, CURLE_FAILED_INIT).
//
// The variadic setters take one value whose kind libcurl tells by the option's number range, the
// way libcurl reads it back; that kind is what is forwarded.
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>
#include <dlfcn.h>

#include <cstdarg>
#include <ctime>

namespace {

struct CurlLibrary {
    CURLcode (*global_init)(long) = nullptr;
    CURL* (*easy_init)() = nullptr;
    CURLcode (*easy_setopt)(CURL*, CURLoption, ...) = nullptr;
    CURLcode (*easy_perform)(CURL*) = nullptr;
    CURLcode (*easy_getinfo)(CURL*, CURLINFO, ...) = nullptr;
    void (*easy_cleanup)(CURL*) = nullptr;
    const char* (*easy_strerror)(CURLcode) = nullptr;
    std::time_t (*getdate)(const char*, const std::time_t*) = nullptr;
    CURLSH* (*share_init)() = nullptr;
    CURLSHcode (*share_setopt)(CURLSH*, CURLSHoption, ...) = nullptr;
    CURLSHcode (*share_cleanup)(CURLSH*) = nullptr;
    curl_slist* (*slist_append)(curl_slist*, const char*) = nullptr;
    void (*slist_free_all)(curl_slist*) = nullptr;
    bool loaded = false;
};

template <class Function>
bool resolve(void* library, const char* name, Function& function) {
    function = reinterpret_cast<Function>(dlsym(library, name));
    return function != nullptr;
}

CurlLibrary open_curl() {
    CurlLibrary c;
    // Never closed: handles and callbacks live as long as the process.
    void* library = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
    if (!library) return c;
    c.loaded =
        resolve(library, "curl_global_init", c.global_init) && resolve(library, "curl_easy_init", c.easy_init) &&
        resolve(library, "curl_easy_setopt", c.easy_setopt) && resolve(library, "curl_easy_perform", c.easy_perform) &&
        resolve(library, "curl_easy_getinfo", c.easy_getinfo) &&
        resolve(library, "curl_easy_cleanup", c.easy_cleanup) &&
        resolve(library, "curl_easy_strerror", c.easy_strerror) && resolve(library, "curl_getdate", c.getdate) &&
        resolve(library, "curl_share_init", c.share_init) && resolve(library, "curl_share_setopt", c.share_setopt) &&
        resolve(library, "curl_share_cleanup", c.share_cleanup) &&
        resolve(library, "curl_slist_append", c.slist_append) &&
        resolve(library, "curl_slist_free_all", c.slist_free_all);
    if (!c.loaded) c = CurlLibrary{};
    return c;
}

const CurlLibrary& curl() {
    static const CurlLibrary library = open_curl();
    return library;
}

}  // namespace

extern "C" {

CURLcode curl_global_init(long flags) { return curl().loaded ? curl().global_init(flags) : CURLE_FAILED_INIT; }

CURL* curl_easy_init() { return curl().loaded ? curl().easy_init() : nullptr; }

CURLcode curl_easy_setopt(CURL* handle, CURLoption option, ...) {
    if (!curl().loaded) return CURLE_FAILED_INIT;
    std::va_list value;
    va_start(value, option);
    CURLcode result = CURLE_OK;
    if (option < CURLOPTTYPE_OBJECTPOINT) result = curl().easy_setopt(handle, option, va_arg(value, long));
    else if (option < CURLOPTTYPE_FUNCTIONPOINT) result = curl().easy_setopt(handle, option, va_arg(value, void*));
    else if (option < CURLOPTTYPE_OFF_T) result = curl().easy_setopt(handle, option, va_arg(value, void (*)()));
    else if (option < CURLOPTTYPE_BLOB) result = curl().easy_setopt(handle, option, va_arg(value, curl_off_t));
    else result = curl().easy_setopt(handle, option, va_arg(value, void*));
    va_end(value);
    return result;
}

CURLcode curl_easy_perform(CURL* handle) { return curl().loaded ? curl().easy_perform(handle) : CURLE_FAILED_INIT; }

CURLcode curl_easy_getinfo(CURL* handle, CURLINFO info, ...) {
    if (!curl().loaded) return CURLE_FAILED_INIT;
    std::va_list value;
    va_start(value, info);
    void* out = va_arg(value, void*);  // every kind of information is written through a pointer
    va_end(value);
    return curl().easy_getinfo(handle, info, out);
}

void curl_easy_cleanup(CURL* handle) {
    if (curl().loaded) curl().easy_cleanup(handle);
}

const char* curl_easy_strerror(CURLcode code) {
    return curl().loaded ? curl().easy_strerror(code) : "libcurl (libcurl.so.4) could not be loaded";
}

std::time_t curl_getdate(const char* text, const std::time_t* unused) {
    return curl().loaded ? curl().getdate(text, unused) : -1;
}

CURLSH* curl_share_init() { return curl().loaded ? curl().share_init() : nullptr; }

CURLSHcode curl_share_setopt(CURLSH* share, CURLSHoption option, ...) {
    if (!curl().loaded) return CURLSHE_NOT_BUILT_IN;
    std::va_list value;
    va_start(value, option);
    CURLSHcode result = CURLSHE_OK;
    // What to share is a curl_lock_data, passed as an int; the rest are pointers.
    if (option == CURLSHOPT_SHARE || option == CURLSHOPT_UNSHARE)
        result = curl().share_setopt(share, option, va_arg(value, int));
    else if (option == CURLSHOPT_LOCKFUNC || option == CURLSHOPT_UNLOCKFUNC)
        result = curl().share_setopt(share, option, va_arg(value, void (*)()));
    else result = curl().share_setopt(share, option, va_arg(value, void*));
    va_end(value);
    return result;
}

CURLSHcode curl_share_cleanup(CURLSH* share) {
    return curl().loaded ? curl().share_cleanup(share) : CURLSHE_NOT_BUILT_IN;
}

curl_slist* curl_slist_append(curl_slist* list, const char* text) {
    return curl().loaded ? curl().slist_append(list, text) : nullptr;
}

void curl_slist_free_all(curl_slist* list) {
    if (curl().loaded) curl().slist_free_all(list);
}

}  // extern "C"
