#pragma once

#include <QString>

#include <curl/curl.h>

namespace bw::platform::http {

// libcurl's entry points, looked up when the first transfer starts rather than
// linked: the library and its TLS and protocol libraries are no work for the
// first frame of the window.
struct CurlLibrary
{
    decltype(&::curl_easy_init) easyInit;
    decltype(&::curl_easy_cleanup) easyCleanup;
    decltype(&::curl_easy_reset) easyReset;
    decltype(&::curl_easy_setopt) easySetopt;
    decltype(&::curl_easy_getinfo) easyGetinfo;
    decltype(&::curl_easy_perform) easyPerform;
    decltype(&::curl_easy_strerror) easyStrerror;
    decltype(&::curl_multi_init) multiInit;
    decltype(&::curl_multi_cleanup) multiCleanup;
    decltype(&::curl_multi_add_handle) multiAddHandle;
    decltype(&::curl_multi_remove_handle) multiRemoveHandle;
    decltype(&::curl_multi_perform) multiPerform;
    decltype(&::curl_multi_info_read) multiInfoRead;
    decltype(&::curl_multi_poll) multiPoll;
    decltype(&::curl_multi_wakeup) multiWakeup;
    decltype(&::curl_multi_strerror) multiStrerror;
    decltype(&::curl_slist_append) slistAppend;
    decltype(&::curl_slist_free_all) slistFreeAll;
    decltype(&::curl_mime_init) mimeInit;
    decltype(&::curl_mime_free) mimeFree;
    decltype(&::curl_mime_addpart) mimeAddpart;
    decltype(&::curl_mime_name) mimeName;
    decltype(&::curl_mime_data) mimeData;
    decltype(&::curl_mime_filedata) mimeFiledata;
    decltype(&::curl_mime_filename) mimeFilename;
    decltype(&::curl_mime_type) mimeType;
};

// Loads the library and runs its global set-up, once for the process and
// safely from any thread. Null when it cannot be loaded; error then says why.
[[nodiscard]] const CurlLibrary* loadCurl(QString* error = nullptr);

// The library once loadCurl has succeeded.
[[nodiscard]] const CurlLibrary& curl();

} // namespace bw::platform::http
