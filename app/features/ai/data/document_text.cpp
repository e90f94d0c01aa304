#include "app/features/ai/data/document_text.h"

#include <memory>
#include <mutex>

#include <QFile>
#include <QFileInfo>
#include <QXmlStreamReader>

#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-global.h>
#include <poppler/cpp/poppler-page.h>
#include <zip.h>

#include "app/features/ai/domain/ai_messages.h"
#include "platform/core/app_exception.h"

namespace bw {

using namespace Qt::StringLiterals;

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

[[noreturn]] void refuse(const QString& pattern, const QString& name)
{
    throw AppException(pattern.arg(name));
}

// Poppler reports every damaged object on stderr; a refused file is reported by us.
void quietPoppler()
{
    static std::once_flag once;
    std::call_once(once, [] { poppler::set_debug_error_function([](const std::string&, void*) {}, nullptr); });
}

QString pdfText(const QByteArray& bytes, const QString& name)
{
    quietPoppler();
    std::unique_ptr<poppler::document> doc(
        poppler::document::load_from_raw_data(bytes.constData(), static_cast<int>(bytes.size())));
    if (!doc)
        refuse(ai_messages::pdfUnreadable, name);
    if (doc->is_locked())
        refuse(ai_messages::pdfLocked, name);
    QStringList pages;
    for (int i = 0; i < doc->pages(); ++i) {
        std::unique_ptr<poppler::page> page(doc->create_page(i));
        if (!page)
            continue;
        const poppler::byte_array utf8 = page->text().to_utf8();
        pages.append(QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())).trimmed());
    }
    return pages.join(u"\n"_s).trimmed();
}

// The paragraphs of word/document.xml, one per line.
QString docxText(const QByteArray& bytes, const QString& name)
{
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(bytes.constData(), static_cast<zip_uint64_t>(bytes.size()), 0,
                                                    &error);
    if (!source) {
        zip_error_fini(&error);
        refuse(ai_messages::wordUnreadable, name);
    }
    ZipHandle archive(zip_open_from_source(source, ZIP_RDONLY, &error));
    zip_error_fini(&error);
    if (!archive) {
        zip_source_free(source);
        refuse(ai_messages::wordUnreadable, name);
    }
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat(archive.get(), "word/document.xml", 0, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE)
        || stat.size > static_cast<zip_uint64_t>(DocumentText::maxFileBytes) * 10)
        refuse(ai_messages::wordUnreadable, name);
    ZipFileHandle entry(zip_fopen(archive.get(), "word/document.xml", 0));
    if (!entry)
        refuse(ai_messages::wordUnreadable, name);
    QByteArray xml(static_cast<qsizetype>(stat.size), Qt::Uninitialized);
    if (zip_fread(entry.get(), xml.data(), stat.size) != static_cast<zip_int64_t>(stat.size))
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
