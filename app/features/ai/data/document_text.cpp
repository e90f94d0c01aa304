#include "app/features/ai/data/document_text.h"

#include <algorithm>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibrary>
#include <QStringDecoder>
#include <QXmlStreamReader>

#include "app/features/ai/data/document_reader.h"
#include "app/features/ai/domain/ai_chat_exception.h"
#include "app/features/ai/domain/ai_messages.h"
#include "app/features/ai/domain/ai_prompts.h"
#include "app/utils/logging/app_logger.h"
#include "platform/core/app_exception.h"

namespace bw {

using namespace Qt::StringLiterals;

namespace {

// Text that neither encoding reads is still taken as UTF-8 while at most one
// character in this many is a bad sequence.
constexpr qsizetype strayByteShare = 20;

struct DocumentReader
{
    BwDocumentPdfPages pdfPages = nullptr;
    BwDocumentZipEntry zipEntry = nullptr;
};

// Loaded once, from the program's folder, on the first document read.
const DocumentReader* documentReader()
{
    static const DocumentReader reader = [] {
        DocumentReader r;
        QLibrary library(QDir(QCoreApplication::applicationDirPath()).filePath(u"document_reader"_s));
        library.setLoadHints(QLibrary::PreventUnloadHint);
        if (!library.load()) {
            AppLogger::e(u"无法加载文档读取模块: "_s + library.errorString());
            return r;
        }
        r.pdfPages = reinterpret_cast<BwDocumentPdfPages>(library.resolve(bwDocumentPdfPagesName));
        r.zipEntry = reinterpret_cast<BwDocumentZipEntry>(library.resolve(bwDocumentZipEntryName));
        if (!r.pdfPages || !r.zipEntry)
            AppLogger::e(u"文档读取模块缺少入口: "_s + library.fileName());
        return r;
    }();
    return reader.pdfPages && reader.zipEntry ? &reader : nullptr;
}

[[noreturn]] void refuse(const QString& pattern, const QString& name)
{
    throw AiInputException(pattern.arg(name));
}

[[noreturn]] void refuse(const QString& pattern, const QString& name, qsizetype count)
{
    throw AiInputException(pattern.arg(name).arg(count));
}

// One read: the file's name for messages, the caller's stop, and the text
// taken so far, which may not pass maxSourceTextChars.
struct Reading
{
    QString name;
    const std::function<bool()>& stopped;
    qsizetype chars = 0;

    void checkStopped() const
    {
        if (stopped && stopped())
            throw AppException(ai_messages::cancelled);
    }
    void take(qsizetype n)
    {
        chars += n;
        if (chars > maxSourceTextChars)
            refuse(ai_messages::documentTooLong, name, maxSourceTextChars / 10'000);
    }
};

QString pdfText(const QByteArray& bytes, Reading& reading)
{
    const DocumentReader* reader = documentReader();
    if (!reader)
        refuse(ai_messages::pdfUnreadable, reading.name);
    struct Pages
    {
        Reading& reading;
        QStringList pages;
        bool tooLong = false;
    } pages{reading, {}};
    const int status = reader->pdfPages(
        bytes.constData(), static_cast<std::size_t>(bytes.size()),
        [](void* context, const char* data, std::size_t size) {
            auto* p = static_cast<Pages*>(context);
            if (p->reading.stopped && p->reading.stopped())
                return 1;
            p->pages.append(QString::fromUtf8(data, static_cast<qsizetype>(size)).trimmed());
            p->reading.chars += p->pages.last().size() + 1;
            p->tooLong = p->reading.chars > maxSourceTextChars;
            return p->tooLong ? 1 : 0;
        },
        &pages);
    reading.checkStopped();
    if (pages.tooLong)
        refuse(ai_messages::documentTooLong, reading.name, maxSourceTextChars / 10'000);
    if (status == bwDocumentLocked)
        refuse(ai_messages::pdfLocked, reading.name);
    if (status != bwDocumentOk)
        refuse(ai_messages::pdfUnreadable, reading.name);
    return pages.pages.join(u"\n"_s).trimmed();
}

const QString wordNamespace = u"http://schemas.openxmlformats.org/wordprocessingml/2006/main"_s;
const QString compatibilityNamespace = u"http://schemas.openxmlformats.org/markup-compatibility/2006"_s;

// How many tokens of the document are read between two looks at the stop.
constexpr int tokensPerStopCheck = 4096;

// The paragraphs of word/document.xml, one per line. A text box holds
// paragraphs of its own inside a paragraph: they follow the paragraph that
// anchors them, which keeps its own text whole. A text box written twice
// (a choice and a fallback for older readers) is read from its first choice.
// Each paragraph takes its line when it opens (so the lines are in the order
// the paragraphs open, which puts boxes after their anchor) and its text as
// it comes: linear in the document, however deep the boxes nest.
QStringList wordParagraphs(QXmlStreamReader& reader, Reading& reading)
{
    QStringList paragraphs;
    QList<qsizetype> open; // the lines of the paragraphs entered
    // The AlternateContent elements entered, and whether a choice of each was read.
    QList<bool> alternates;
    auto add = [&](const QString& text) {
        reading.take(text.size());
        paragraphs[open.last()] += text;
    };
    int tokens = 0;
    while (!reader.atEnd()) {
        if (++tokens == tokensPerStopCheck) {
            tokens = 0;
            reading.checkStopped();
        }
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::StartElement) {
            const QStringView tag = reader.name();
            if (reader.namespaceUri() == compatibilityNamespace) {
                if (tag == u"AlternateContent"_s) {
                    alternates.append(false);
                } else if (!alternates.isEmpty() && (tag == u"Fallback"_s || alternates.last())) {
                    reader.skipCurrentElement();
                } else if (!alternates.isEmpty() && tag == u"Choice"_s) {
                    alternates.last() = true;
                }
                continue;
            }
            if (reader.namespaceUri() != wordNamespace)
                continue;
            if (tag == u"p"_s) {
                reading.take(1); // its line break
                open.append(paragraphs.size());
                paragraphs.append(QString());
            } else if (open.isEmpty()) {
                continue;
            } else if (tag == u"t"_s) {
                add(reader.readElementText());
            } else if (tag == u"tab"_s) {
                add(u"\t"_s);
            } else if (tag == u"br"_s || tag == u"cr"_s) {
                add(u"\n"_s);
            }
        } else if (token == QXmlStreamReader::EndElement) {
            if (reader.namespaceUri() == compatibilityNamespace && reader.name() == u"AlternateContent"_s
                && !alternates.isEmpty()) {
                alternates.removeLast();
            } else if (reader.namespaceUri() == wordNamespace && reader.name() == u"p"_s && !open.isEmpty()) {
                open.removeLast();
            }
        }
    }
    return paragraphs;
}

// The most of word/document.xml that is read. The markup around the text
// a document may give stays far below this; a larger entry is refused
// before it is inflated, not read whole to find its text too long.
constexpr std::uint64_t maxWordXmlBytes = 64ULL * 1024 * 1024;

QString docxText(const QByteArray& bytes, Reading& reading)
{
    const DocumentReader* documents = documentReader();
    if (!documents)
        refuse(ai_messages::wordUnreadable, reading.name);
    struct Entry
    {
        Reading& reading;
        QByteArray xml;
    } entry{reading, {}};
    const int status = documents->zipEntry(
        bytes.constData(), static_cast<std::size_t>(bytes.size()), "word/document.xml", maxWordXmlBytes,
        [](void* context, const char* data, std::size_t size) {
            auto* e = static_cast<Entry*>(context);
            if (e->reading.stopped && e->reading.stopped())
                return 1;
            e->xml.append(data, static_cast<qsizetype>(size));
            return 0;
        },
        &entry);
    reading.checkStopped();
    if (status == bwDocumentTooLarge)
        refuse(ai_messages::wordTooLarge, reading.name);
    if (status != bwDocumentOk)
        refuse(ai_messages::wordUnreadable, reading.name);

    QXmlStreamReader reader(entry.xml);
    const QStringList paragraphs = wordParagraphs(reader, reading);
    if (reader.hasError())
        refuse(ai_messages::wordUnreadable, reading.name);
    return paragraphs.join(u"\n"_s).trimmed();
}

// The bytes at the end that begin a UTF-8 sequence but stop short of its
// length: a file cut off in the middle of its last character.
qsizetype cutUtf8Tail(QByteArrayView bytes)
{
    const qsizetype size = bytes.size();
    for (qsizetype back = 1; back <= std::min<qsizetype>(3, size); ++back) {
        const auto byte = static_cast<unsigned char>(bytes[size - back]);
        if ((byte & 0xC0) == 0x80)
            continue; // a continuation byte: look further back for the lead
        const qsizetype length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC2 ? 2 : 1;
        return length > back && byte <= 0xF4 ? back : 0;
    }
    return 0;
}

// Plain text as Windows editors save it: marked by a byte-order mark, else
// UTF-8, else the Chinese national encoding (which holds GBK). A few bad
// sequences in UTF-8 text (a stray byte, a last character cut off) become
// U+FFFD: the national encoding is taken only when UTF-8 fails for most of
// the non-ASCII text and it reads the whole file cleanly. Text that neither
// reads, apart from a stray byte here and there, is refused. Malformed bytes
// after a mark become U+FFFD.
QString plainText(const QByteArray& bytes, const QString& name)
{
    constexpr auto whole = QStringDecoder::Flag::Stateless; // a cut-off sequence at the end counts
    struct Mark
    {
        QByteArrayView bytes;
        QStringDecoder::Encoding encoding;
    };
    static constexpr Mark marks[] = {
        {"\xEF\xBB\xBF", QStringDecoder::Utf8},
        {"\xFF\xFE", QStringDecoder::Utf16LE},
        {"\xFE\xFF", QStringDecoder::Utf16BE},
    };
    for (const Mark& mark : marks) {
        if (bytes.startsWith(mark.bytes)) {
            QStringDecoder decoder(mark.encoding, whole);
            return decoder.decode(QByteArrayView(bytes).sliced(mark.bytes.size()));
        }
    }
    // Text has no NUL bytes; anything with them is some binary format.
    if (bytes.contains('\0'))
        refuse(ai_messages::binaryFile, name);
    const qsizetype cut = cutUtf8Tail(bytes);
    QStringDecoder utf8(QStringDecoder::Utf8, whole);
    QString asUtf8 = utf8.decode(QByteArrayView(bytes).chopped(cut));
    if (cut > 0)
        asUtf8 += QChar::ReplacementCharacter;
    if (!utf8.hasError())
        return asUtf8;

    // A U+FFFD written in the file itself is no bad sequence.
    const qsizetype bad = asUtf8.count(QChar::ReplacementCharacter) - (cut > 0 ? 1 : 0)
        - bytes.count(QByteArrayView("\xEF\xBF\xBD"));
    const qsizetype wellFormed = std::count_if(asUtf8.cbegin(), asUtf8.cend(), [](QChar c) {
        return c.unicode() > 0x7F && c != QChar::ReplacementCharacter && !c.isLowSurrogate();
    });
    if (bad <= wellFormed)
        return asUtf8;
    QStringDecoder national("GB18030", whole);
    if (!national.isValid()) {
        // A Qt without that codec: the text as far as UTF-8 goes.
        AppLogger::w(ai_messages::nationalCodecMissing + name);
        return asUtf8;
    }
    const QString asNational = national.decode(bytes);
    if (!national.hasError())
        return asNational;
    if (bad * strayByteShare <= asUtf8.size())
        return asUtf8;
    refuse(ai_messages::binaryFile, name);
}

} // namespace

QString DocumentText::extract(const QString& path, const std::function<bool()>& stopped)
{
    const QString name = QFileInfo(path).fileName();
    Reading reading{name, stopped};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw AiInputException(ai_messages::fileUnreadable.arg(name, file.errorString()));
    if (file.size() > maxFileBytes)
        refuse(ai_messages::fileTooLarge, name);
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw AiInputException(ai_messages::fileUnreadable.arg(name, file.errorString()));

    const QString lower = name.toLower();
    QString text;
    if (lower.endsWith(u".pdf"_s)) {
        text = pdfText(bytes, reading);
    } else if (lower.endsWith(u".docx"_s)) {
        text = docxText(bytes, reading);
    } else if (lower.endsWith(u".doc"_s)) {
        refuse(ai_messages::oldWordFile, name);
    } else {
        text = plainText(bytes, name);
        reading.take(text.size());
    }
    if (text.trimmed().isEmpty())
        refuse(ai_messages::noText, name);
    return text;
}

} // namespace bw
