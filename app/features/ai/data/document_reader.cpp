// The document reader module: the only code that links the PDF and zip libraries.
#include "app/features/ai/data/document_reader.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <vector>

#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-global.h>
#include <poppler/cpp/poppler-page.h>
#include <zip.h>

namespace {

struct ZipDeleter
{
    void operator()(zip_t* z) const noexcept { zip_discard(z); }
};
struct ZipFileDeleter
{
    void operator()(zip_file_t* f) const noexcept { zip_fclose(f); }
};
using ZipHandle = std::unique_ptr<zip_t, ZipDeleter>;
using ZipFileHandle = std::unique_ptr<zip_file_t, ZipFileDeleter>;

// Poppler reports every damaged object on stderr; a refused file is reported by the caller.
void quietPoppler()
{
    static std::once_flag once;
    std::call_once(once, [] { poppler::set_debug_error_function([](const std::string&, void*) {}, nullptr); });
}

int pdfPages(const char* bytes, std::size_t size, BwDocumentSink page, void* context)
{
    quietPoppler();
    std::unique_ptr<poppler::document> doc(poppler::document::load_from_raw_data(bytes, static_cast<int>(size)));
    if (!doc)
        return bwDocumentUnreadable;
    if (doc->is_locked())
        return bwDocumentLocked;
    for (int i = 0; i < doc->pages(); ++i) {
        std::unique_ptr<poppler::page> p(doc->create_page(i));
        if (!p)
            continue;
        const poppler::byte_array utf8 = p->text().to_utf8();
        if (page(context, utf8.data(), utf8.size()) != 0)
            return bwDocumentStopped;
    }
    return bwDocumentOk;
}

int zipEntry(const char* bytes, std::size_t size, const char* name, std::uint64_t maxSize, BwDocumentSink sink,
             void* context)
{
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(bytes, static_cast<zip_uint64_t>(size), 0, &error);
    if (!source) {
        zip_error_fini(&error);
        return bwDocumentUnreadable;
    }
    ZipHandle archive(zip_open_from_source(source, ZIP_RDONLY, &error));
    zip_error_fini(&error);
    if (!archive) {
        zip_source_free(source);
        return bwDocumentUnreadable;
    }
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat(archive.get(), name, 0, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE))
        return bwDocumentUnreadable;
    // The size the archive declares bounds what is read: an entry that
    // inflates past it fails its check instead of going on.
    if (stat.size > maxSize)
        return bwDocumentTooLarge;
    ZipFileHandle entry(zip_fopen(archive.get(), name, 0));
    if (!entry)
        return bwDocumentUnreadable;
    // In pieces, so that the caller can stop a large entry part way.
    constexpr std::size_t pieceBytes = 1024 * 1024;
    std::vector<char> piece(pieceBytes);
    zip_uint64_t left = stat.size;
    while (left > 0) {
        const zip_uint64_t want = std::min<zip_uint64_t>(left, pieceBytes);
        if (zip_fread(entry.get(), piece.data(), want) != static_cast<zip_int64_t>(want))
            return bwDocumentUnreadable;
        if (sink(context, piece.data(), static_cast<std::size_t>(want)) != 0)
            return bwDocumentStopped;
        left -= want;
    }
    return bwDocumentOk;
}

} // namespace

// No exception may cross into the caller: anything thrown is an unreadable file.
extern "C" [[gnu::visibility("default")]] int bw_document_pdf_pages(const char* bytes, std::size_t size,
                                                                    BwDocumentSink page, void* context)
{
    try {
        return pdfPages(bytes, size, page, context);
    } catch (...) {
        return bwDocumentUnreadable;
    }
}

extern "C" [[gnu::visibility("default")]] int bw_document_zip_entry(const char* bytes, std::size_t size,
                                                                    const char* name, std::uint64_t maxSize,
                                                                    BwDocumentSink sink, void* context)
{
    try {
        return zipEntry(bytes, size, name, maxSize, sink, context);
    } catch (...) {
        return bwDocumentUnreadable;
    }
}

static_assert(std::is_same_v<decltype(&bw_document_pdf_pages), BwDocumentPdfPages>);
static_assert(std::is_same_v<decltype(&bw_document_zip_entry), BwDocumentZipEntry>);
