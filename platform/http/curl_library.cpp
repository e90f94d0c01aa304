/*
 * Loads libcurl at run time and fills a table of its functions. The first call to loadCurl or curl
 * builds one static Loaded object, which opens the library, resolves each symbol and runs the
 * global set-up; later calls read that same result. Callers go through loadCurl first, since it
 * alone reports failure.
 */
#include "platform/http/curl_library.h"

#include <QLibrary>

namespace bw::platform::http {

namespace {

struct Loaded
{
    CurlLibrary api{};
    bool ok = false;
    QString error;

    Loaded()
    {
        // The major version is the ABI the headers describe.
        QLibrary library(QStringLiteral("curl"), 4);
        // The function pointers outlive this local object, so the library has to stay in memory
        // for the rest of the process.
        library.setLoadHints(QLibrary::PreventUnloadHint);
        if (!library.load()) {
            error = library.errorString();
            return;
        }
        bool missing = false;
        // Takes the pointer type from the slot, so each entry keeps the signature given in the
        // header. It goes on after a miss, so the error lists all missing names, as in
        // "curl_mime_init missing; not a usable libcurl".
        auto resolve = [&](auto& slot, const char* name) {
            slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(library.resolve(name));
            if (!slot) {
                missing = true;
                error += QString::fromLatin1(name) + QStringLiteral(" missing; ");
            }
        };
        resolve(api.easyInit, "curl_easy_init");
        resolve(api.easyCleanup, "curl_easy_cleanup");
        resolve(api.easyReset, "curl_easy_reset");
        resolve(api.easySetopt, "curl_easy_setopt");
        resolve(api.easyGetinfo, "curl_easy_getinfo");
        resolve(api.easyPerform, "curl_easy_perform");
        resolve(api.easyStrerror, "curl_easy_strerror");
        resolve(api.multiInit, "curl_multi_init");
        resolve(api.multiCleanup, "curl_multi_cleanup");
        resolve(api.multiAddHandle, "curl_multi_add_handle");
        resolve(api.multiRemoveHandle, "curl_multi_remove_handle");
        resolve(api.multiPerform, "curl_multi_perform");
        resolve(api.multiInfoRead, "curl_multi_info_read");
        resolve(api.multiPoll, "curl_multi_poll");
        resolve(api.multiWakeup, "curl_multi_wakeup");
        resolve(api.multiStrerror, "curl_multi_strerror");
        resolve(api.slistAppend, "curl_slist_append");
        resolve(api.slistFreeAll, "curl_slist_free_all");
        resolve(api.mimeInit, "curl_mime_init");
        resolve(api.mimeFree, "curl_mime_free");
        resolve(api.mimeAddpart, "curl_mime_addpart");
        resolve(api.mimeName, "curl_mime_name");
        resolve(api.mimeData, "curl_mime_data");
        resolve(api.mimeFiledata, "curl_mime_filedata");
        resolve(api.mimeFilename, "curl_mime_filename");
        resolve(api.mimeType, "curl_mime_type");
        using GlobalInit = decltype(&::curl_global_init);
        auto globalInit = reinterpret_cast<GlobalInit>(library.resolve("curl_global_init"));
        // The global set-up is not run on a partly filled table.
        if (missing || !globalInit) {
            error += QStringLiteral("not a usable libcurl");
            return;
        }
        // Not thread-safe in itself, hence here, inside a static's set-up.
        const CURLcode rc = globalInit(CURL_GLOBAL_DEFAULT);
        if (rc != CURLE_OK) {
            error = QStringLiteral("curl_global_init failed: %1").arg(static_cast<int>(rc));
            return;
        }
        // Set last, so an early return above leaves the load marked as failed.
        ok = true;
    }
};

const Loaded& loaded()
{
    // The language runs this set-up once, and other threads arriving meanwhile wait for it. A
    // failure is kept as well: there is no second attempt in this process.
    static const Loaded once;
    return once;
}

} // namespace

const CurlLibrary* loadCurl(QString* error)
{
    // The error text is written only on failure; on success the caller's string is left as it was.
    const Loaded& l = loaded();
    if (!l.ok && error)
        *error = l.error;
    return l.ok ? &l.api : nullptr;
}

const CurlLibrary& curl()
{
    // No check here: after a failed load the table can hold null pointers.
    return loaded().api;
}

} // namespace bw::platform::http
