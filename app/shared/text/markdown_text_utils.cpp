#include "app/shared/text/markdown_text_utils.h"

#include <QRegularExpression>
#include <QStringList>

namespace bw {

using namespace Qt::StringLiterals;

namespace {

// Neither multiline nor dot-all, so "^" is the start of the whole text and
// "." stops at a line feed; Unicode properties make "\s" cover U+3000.
QRegularExpression pattern(const QString& source)
{
    return QRegularExpression(source, QRegularExpression::UseUnicodePropertiesOption);
}

struct Patterns
{
    QRegularExpression heading = pattern(u"^#+\\s*"_s);
    QRegularExpression quote = pattern(u"^>\\s*"_s);
    QRegularExpression inlineImage = pattern(u"!\\[[^\\]]*\\]\\([^)]*\\)"_s);
    QRegularExpression link = pattern(u"\\[([^\\]]*)\\]\\([^)]*\\)"_s);
    // A pair of markers holds some text that neither starts nor ends with
    // white space; "_" pairs also stand apart from letters and from longer
    // runs of "_", so a blank "___" or a name like "snake_case" stays literal.
    QRegularExpression boldStar = pattern(u"\\*\\*(?!\\s)(.+?)(?<!\\s)\\*\\*"_s);
    QRegularExpression boldUnderscore = pattern(u"(?<![\\w_])__(?![\\s_])(.+?)(?<![\\s_])__(?![\\w_])"_s);
    QRegularExpression strike = pattern(u"~~(?!\\s)(.+?)(?<!\\s)~~"_s);
    QRegularExpression italicStar = pattern(u"\\*(?!\\s)(.+?)(?<!\\s)\\*"_s);
    QRegularExpression italicUnderscore = pattern(u"(?<![\\w_])_(?![\\s_])(.+?)(?<![\\s_])_(?![\\w_])"_s);
    QRegularExpression pureImageLine = pattern(u"^!\\[[^\\]]*\\]\\([^)]*\\)\\z"_s);
};

const Patterns& patterns()
{
    static const Patterns p;
    return p;
}

constexpr QChar emptyParagraphMarker = QChar(0x2800);

} // namespace

QString MarkdownTextUtils::toPlainText(const QString& markdown)
{
    const Patterns& p = patterns();
    QString text = markdown.trimmed();
    if (text.isEmpty())
        return text;
    text.remove(p.heading); // anchored: at most the one at the start
    text.remove(p.quote);
    text.remove(emptyParagraphMarker);
    // Images before links, so no alternative text is left behind; bold
    // before italic, so "**" is not taken for two italic markers.
    text.replace(p.inlineImage, u"[图片]"_s);
    text.replace(p.link, u"\\1"_s);
    text.replace(p.boldStar, u"\\1"_s);
    text.replace(p.boldUnderscore, u"\\1"_s);
    text.replace(p.strike, u"\\1"_s);
    text.replace(p.italicStar, u"\\1"_s);
    text.replace(p.italicUnderscore, u"\\1"_s);
    text.remove(u'`');
    return text.trimmed();
}

std::optional<QString> MarkdownTextUtils::extractTitleLine(const QString& markdown)
{
    const Patterns& p = patterns();
    const QStringList lines = markdown.split(u'\n');
    for (const QString& rawLine : lines) {
        const QString line = rawLine.trimmed();
        if (line.isEmpty() || p.pureImageLine.match(line).hasMatch())
            continue;
        QString plain = toPlainText(line);
        if (!plain.isEmpty())
            return plain;
    }
    return std::nullopt;
}

} // namespace bw
