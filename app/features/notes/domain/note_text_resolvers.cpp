/*
 * Reduces Markdown to what a list can show: a title, a short preview and the first image's source.
 * The preview is a chain of replacements on one string, and their order matters.
 */
#include "app/features/notes/domain/note_text_resolvers.h"

#include <QRegularExpression>

#include "app/shared/text/local_image_service.h"
#include "app/shared/text/markdown_text_utils.h"

namespace bw {

using namespace Qt::StringLiterals;

namespace {

QRegularExpression pattern(const QString& source)
{
    return QRegularExpression(source, QRegularExpression::UseUnicodePropertiesOption);
}

constexpr qsizetype previewLength = 60;

} // namespace

std::optional<QString> NoteTitleResolver::fromMarkdown(const QString& markdown)
{
    const QString trimmed = markdown.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    // The whole text stands in when no title line is found; the result may still be blank, hence
    // the second check.
    const QString title =
        MarkdownTextUtils::extractTitleLine(trimmed).value_or(MarkdownTextUtils::toPlainText(trimmed)).trimmed();
    if (title.isEmpty())
        return std::nullopt;
    return title;
}

QString NotePreviewResolver::preview(const QString& markdown)
{
    static const QRegularExpression image = pattern(u"!\\[[^\\]]*\\]\\([^)]*\\)"_s);
    static const QRegularExpression link = pattern(u"\\[([^\\]]*)\\]\\([^)]*\\)"_s);
    static const QRegularExpression markup = pattern(u"[#>*_~`|-]"_s);
    static const QRegularExpression space = pattern(u"\\s+"_s);
    if (markdown.isEmpty())
        return {};
    QString text = markdown;
    // Images go before links: the link pattern also fits the "[alt](src)" part of an image and
    // would leave "!alt" behind.
    text.remove(image);
    text.remove(QChar(0x2800));
    text.replace(link, u"\\1"_s);
    // Markup becomes a space, not nothing, so "a|b" stays two words; the next step collapses the
    // runs this leaves.
    text.replace(markup, u" "_s);
    text.replace(space, u" "_s);
    text = text.trimmed();
    if (text.size() <= previewLength)
        return text;
    // Never split a surrogate pair: an emoji cut in half shows as garbage.
    qsizetype cut = previewLength;
    // With an emoji in units 59 and 60, counted from 0, unit 59 is its first half, so the cut
    // moves from 60 to 59.
    if (text.at(cut - 1).isHighSurrogate())
        --cut;
    return text.left(cut) + u"…"_s;
}

QString NotePreviewResolver::firstImageUrl(const QString& markdown)
{
    // Unlike the preview's pattern, this one needs a character between the parentheses, so "![]()"
    // is passed over for a later image.
    static const QRegularExpression image = pattern(u"!\\[[^\\]]*\\]\\(([^)]+)\\)"_s);
    if (markdown.isEmpty())
        return {};
    const QRegularExpressionMatch m = image.match(markdown);
    if (!m.hasMatch())
        return {};
    const QString source = m.captured(1).trimmed();
    if (source.isEmpty())
        return {};
    return LocalImageService::decodePathFromMarkdown(source);
}

} // namespace bw
