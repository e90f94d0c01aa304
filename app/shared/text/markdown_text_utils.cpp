#include "app/shared/text/markdown_text_utils.h"

#include <algorithm>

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

// Characters the card writer escapes ("\\*", "&#36;") are text, not markup:
// they are set aside as private-use characters while the patterns run.
constexpr char16_t setAsideBase = 0xE000;

bool isAsciiPunct(QChar c)
{
    const char16_t u = c.unicode();
    return u < 0x80 && u > 0x20 && u != 0x7F && !c.isLetterOrNumber();
}

QString setAsideEscapes(const QString& text)
{
    if (!text.contains(u'\\') && !text.contains(u"&#"_s))
        return text;
    static const struct
    {
        QStringView entity;
        char16_t c;
    } entities[] = {{u"&#36;", u'$'}, {u"&#33;", u'!'}, {u"&#92;", u'\\'}};
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == u'\\' && i + 1 < text.size() && isAsciiPunct(text.at(i + 1))) {
            out += QChar(char16_t(setAsideBase + text.at(++i).unicode()));
            continue;
        }
        if (c == u'&') {
            const auto* e = std::find_if(std::begin(entities), std::end(entities),
                                         [&](const auto& x) { return QStringView(text).mid(i).startsWith(x.entity); });
            if (e != std::end(entities)) {
                out += QChar(char16_t(setAsideBase + e->c));
                i += e->entity.size() - 1;
                continue;
            }
        }
        out += c;
    }
    return out;
}

void putBackEscapes(QString& text)
{
    for (QChar& c : text) {
        if (c.unicode() >= setAsideBase && c.unicode() < setAsideBase + 0x80)
            c = QChar(char16_t(c.unicode() - setAsideBase));
    }
}

} // namespace

QString MarkdownTextUtils::toPlainText(const QString& markdown)
{
    const Patterns& p = patterns();
    QString text = setAsideEscapes(markdown.trimmed());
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
    putBackEscapes(text);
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
