#include "app/features/ai/data/document_text.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibrary>
#include <QXmlStreamReader>

#include "app/features/ai/data/document_reader.h"
#include "app/features/ai/domain/ai_messages.h"
#include "app/utils/logging/app_logger.h"
#include "platform/core/app_exception.h"

namespace bw {

using namespace Qt::StringLiterals;

namespace {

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
    throw AppException(pattern.arg(name));
}

QString pdfText(const QByteArray& bytes, const QString& name)
{
    const DocumentReader* reader = documentReader();
    if (!reader)
        refuse(ai_messages::pdfUnreadable, name);
    QStringList pages;
    const int status = reader->pdfPages(
        bytes.constData(), static_cast<std::size_t>(bytes.size()),
        [](void* context, const char* data, std::size_t size) {
            static_cast<QStringList*>(context)->append(QString::fromUtf8(data, static_cast<qsizetype>(size)).trimmed());
        },
        &pages);
    if (status == bwDocumentLocked)
        refuse(ai_messages::pdfLocked, name);
    if (status != bwDocumentOk)
        refuse(ai_messages::pdfUnreadable, name);
    return pages.join(u"\n"_s).trimmed();
}

// The paragraphs of word/document.xml, one per line.
QString docxText(const QByteArray& bytes, const QString& name)
{
    const DocumentReader* documents = documentReader();
    if (!documents)
        refuse(ai_messages::wordUnreadable, name);
    QByteArray xml;
    const int status = documents->zipEntry(
        bytes.constData(), static_cast<std::size_t>(bytes.size()), "word/document.xml",
        static_cast<std::uint64_t>(DocumentText::maxFileBytes) * 10,
        [](void* context, const char* data, std::size_t size) {
            *static_cast<QByteArray*>(context) = QByteArray(data, static_cast<qsizetype>(size));
        },
        &xml);
    if (status != bwDocumentOk)
        refuse(ai_messages::wordUnreadable, name);

    QXmlStreamReader reader(xml);
    QStringList paragraphs;
    QString current;
    bool inParagraph = false;
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::StartElement) {
            const QStringView tag = reader.name();
            if (tag == u"p"_s) {
                inParagraph = true;
                current.clear();
            } else if (tag == u"t"_s) {
                current += reader.readElementText();
            } else if (tag == u"tab"_s) {
                current += u'\t';
            } else if (tag == u"br"_s || tag == u"cr"_s) {
                current += u'\n';
            }
        } else if (token == QXmlStreamReader::EndElement && reader.name() == u"p"_s && inParagraph) {
            paragraphs.append(current);
            inParagraph = false;
        }
    }
    if (reader.hasError())
        refuse(ai_messages::wordUnreadable, name);
    return paragraphs.join(u"\n"_s).trimmed();
}

} // namespace

QString DocumentText::extract(const QString& path)
{
    const QString name = QFileInfo(path).fileName();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw AppException(ai_messages::fileUnreadable.arg(name, file.errorString()));
    if (file.size() > maxFileBytes)
        refuse(ai_messages::fileTooLarge, name);
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw AppException(ai_messages::fileUnreadable.arg(name, file.errorString()));

    const QString lower = name.toLower();
    QString text;
    if (lower.endsWith(u".pdf"_s)) {
        text = pdfText(bytes, name);
    } else if (lower.endsWith(u".docx"_s)) {
        text = docxText(bytes, name);
    } else if (lower.endsWith(u".doc"_s)) {
        refuse(ai_messages::oldWordFile, name);
    } else {
        // Text has no NUL bytes; anything with them is some binary format.
        if (bytes.contains('\0'))
            refuse(ai_messages::binaryFile, name);
        return QString::fromUtf8(bytes);
    }
    if (text.trimmed().isEmpty())
        refuse(ai_messages::noText, name);
    return text;
}

} // namespace bw
