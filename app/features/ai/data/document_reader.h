#pragma once

#include <cstddef>
#include <cstdint>

// The PDF and zip readers live in a module of their own (document_reader),
// loaded when the first document is read: their libraries are a large part
// of what a start would otherwise load and relocate for nothing. Plain C
// calls, so nothing but bytes crosses the boundary.
extern "C" {

// Receives one piece of output; data is valid only during the call. A
// non-zero return stops the read (bwDocumentStopped).
using BwDocumentSink = int (*)(void* context, const char* data, std::size_t size);

enum BwDocumentStatus : int {
    bwDocumentOk = 0,
    bwDocumentUnreadable = 1,
    bwDocumentLocked = 2,
    bwDocumentStopped = 3,
    bwDocumentTooLarge = 4, // a zip entry past maxSize, refused before it is inflated
};

// Hands the text of each page (UTF-8) to page, in page order.
using BwDocumentPdfPages = int (*)(const char* bytes, std::size_t size, BwDocumentSink page, void* context);
// Hands the bytes of the archive's entry `name` to sink, in pieces in order,
// when it holds at most maxSize bytes.
using BwDocumentZipEntry = int (*)(const char* bytes, std::size_t size, const char* name, std::uint64_t maxSize,
                                   BwDocumentSink sink, void* context);
}

inline constexpr const char* bwDocumentPdfPagesName = "bw_document_pdf_pages";
inline constexpr const char* bwDocumentZipEntryName = "bw_document_zip_entry";
