// The card text reader on arbitrary input: it never crashes and fails only
// with CardMarkdownError; whatever it reads writes and reads again, and
// writing that gives the same text.
#include <cstddef>
#include <cstdint>

#include <QString>

#include "app/shared/card_markdown/card_markdown.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    try {
        const QString written = bw::documentToCompatibleMarkdown(bw::markdownToCompatibleDocument(text));
        if (bw::documentToCompatibleMarkdown(bw::markdownToCompatibleDocument(written)) != written)
            __builtin_trap();
    } catch (const bw::CardMarkdownError&) {
        // the declared failure
    }
    return 0;
}
