// Document to stored card text.
#include "app/shared/card_markdown/card_markdown.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <utility>

#include <QHash>
#include <QRegularExpression>
#include <QStringList>

#include "app/utils/logging/app_logger.h"

namespace bw {

using namespace Qt::StringLiterals;

namespace {

constexpr int maxHeadingLevel = 6;
// The parser takes at most nine digits as a list number.
constexpr int maxItemNumber = 999'999'999;

// Where an inline text is written: each place reads a few more characters as markup.
enum class Place { paragraph, heading, item, todo, quote, cell };

bool isAsciiPunct(QChar c)
{
    const char16_t u = c.unicode();
    return u < 0x80
        && ((u >= 0x21 && u <= 0x2F) || (u >= 0x3A && u <= 0x40) || (u >= 0x5B && u <= 0x60)
            || (u >= 0x7B && u <= 0x7E));
}

bool isPunct(QChar c)
{
    return c.unicode() < 0x80 ? isAsciiPunct(c) : c.isPunct();
}

bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t';
}

// --- inline text -------------------------------------------------------------

// Runs as they can be written: equal neighbours merged, no styled line
// feed, no blank at a line's edge, no line feed where the place has none.
Delta normalized(const Delta& delta, Place place)
{
    // One entry per character; a formula run is one entry of its own. Small:
    // a long paragraph has a million of them, and of the lists below.
    struct Char
    {
        QChar c;
        std::uint32_t run;
    };
    Delta styles;
    std::vector<Char> chars;
    for (const TextRun& run : delta) {
        TextStyle style = run.style;
        QString text = run.text;
        if (style.formula && style.formula->contains(u"!["_s)) {
            // The image pre-pass would cut the formula apart: it stays as its text.
            text = u'$' + *style.formula + u'$';
            style.formula.reset();
        }
        if (style.formula) {
            if (run.text.isEmpty() && style.formula->isEmpty())
                continue;
            // Its lines are read like the paragraph's: blanks at their edges go,
            // and a blank line would end the paragraph.
            static const QRegularExpression lineEdge(uR"([ \t]*\n[ \t\n]*)"_s);
            QString source = *style.formula;
            source.replace(lineEdge, place == Place::heading || place == Place::cell ? u" "_s : u"\n"_s);
            style.formula = source;
            styles.push_back(TextRun{run.text, style});
            chars.push_back({QChar(u'$'), static_cast<std::uint32_t>(styles.size() - 1)});
            continue;
        }
        text.replace(u"\r\n"_s, u"\n"_s).replace(u'\r', u'\n');
        // The image pre-pass would cut a code span holding an image reference apart.
        if (style.code && text.contains(u"!["_s))
            style.code = false;
        if (style.code || place == Place::heading || place == Place::cell)
            text.replace(u'\n', u' ');
        const auto styled = static_cast<std::uint32_t>(styles.size());
        styles.push_back(TextRun{QString(), style});
        styles.push_back(TextRun{QString(), {}}); // its line feeds: a marker pair never spans one
        for (const QChar c : text)
            chars.push_back({c, c == u'\n' ? styled + 1 : styled});
    }
    const auto isFormula = [&](size_t i) { return styles[chars[i].run].style.formula.has_value(); };
    const auto blank = [&](size_t i) { return !isFormula(i) && isBlank(chars[i].c); };
    const auto feed = [&](size_t i) { return !isFormula(i) && chars[i].c == u'\n'; };
    const size_t n = chars.size();
    // Blanks next to a line feed or an end are dropped by the reader.
    std::vector<bool> drop(n, false);
    bool edge = true;
    for (size_t i = 0; i < n; ++i) {
        if (blank(i))
            drop[i] = edge;
        else
            edge = feed(i);
    }
    edge = true;
    for (size_t i = n; i-- > 0;) {
        if (blank(i))
            drop[i] = drop[i] || edge;
        else
            edge = feed(i);
    }
    // A paragraph keeps one blank line (it reads back as two paragraphs);
    // anywhere else a blank line would end the block.
    const int maxFeeds = place == Place::paragraph ? 2 : 1;
    std::vector<std::uint32_t> kept;
    kept.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        if (!drop[i])
            kept.push_back(static_cast<std::uint32_t>(i));
    }
    std::vector<std::uint32_t> out;
    out.reserve(kept.size());
    for (size_t k = 0; k < kept.size(); ++k) {
        const size_t i = kept[k];
        if (feed(i)) {
            if (out.empty())
                continue;
            size_t stretch = k;
            while (stretch < kept.size() && feed(kept[stretch]))
                ++stretch;
            if (stretch == kept.size())
                break;
            for (size_t m = 0; m < std::min<size_t>(stretch - k, static_cast<size_t>(maxFeeds)); ++m)
                out.push_back(kept[k + m]);
            k = stretch - 1;
            continue;
        }
        out.push_back(kept[k]);
    }
    Delta merged;
    size_t lastRun = std::numeric_limits<size_t>::max(); // whose character merged last took
    for (const size_t i : out) {
        const size_t runIndex = chars[i].run;
        const TextRun& owner = styles[runIndex];
        if (owner.style.formula) {
            merged.push_back(owner);
            lastRun = std::numeric_limits<size_t>::max();
            continue;
        }
        // The characters of one run have its style: only a change of run compares styles.
        if (!merged.empty() && (runIndex == lastRun || merged.back().style == owner.style))
            merged.back().text += chars[i].c;
        else
            merged.push_back(TextRun{QString(chars[i].c), owner.style});
        lastRun = runIndex;
    }
    return merged;
}

enum class Kind : std::uint8_t { text, marker, verbatim };

// The inline text before escaping: each character with what wrote it.
struct Raw
{
    QString chars;
    std::vector<Kind> kinds;
    std::vector<bool> inLinkText;

    void add(QStringView s, Kind kind, bool linkText = false)
    {
        chars += s;
        kinds.insert(kinds.end(), static_cast<size_t>(s.size()), kind);
        inLinkText.insert(inLinkText.end(), static_cast<size_t>(s.size()), linkText);
    }
    [[nodiscard]] qsizetype size() const { return chars.size(); }
    [[nodiscard]] QChar at(qsizetype i) const { return i >= 0 && i < chars.size() ? chars.at(i) : QChar(); }
    [[nodiscard]] bool isMarker(qsizetype i) const
    {
        return i >= 0 && i < chars.size() && kinds[static_cast<size_t>(i)] == Kind::marker;
    }
};

// A delimiter the reader must take as emphasis or strikethrough: where it
// stands in the raw text, and which run and style it belongs to.
struct Delimiter
{
    qsizetype at;
    qsizetype length;
    bool opens;
    size_t run;
    bool strike;
};

struct RunPlan
{
    TextStyle style;
    bool emphasisInside = false; // emphasis inside the underline and link markers
};

QString codeFence(const QString& text)
{
    qsizetype longest = 0;
    qsizetype current = 0;
    for (const QChar c : text) {
        current = c == u'`' ? current + 1 : 0;
        longest = std::max(longest, current);
    }
    return QString(longest + 1, u'`');
}

Raw emitRaw(const Delta& runs, const std::vector<RunPlan>& plans, std::vector<Delimiter>& delimiters)
{
    Raw raw;
    for (size_t r = 0; r < runs.size(); ++r) {
        const TextRun& run = runs[r];
        const TextStyle& s = plans[r].style;
        const bool isFormula = s.formula.has_value();
        const QString text = isFormula && !s.formula->isEmpty() ? *s.formula : run.text;
        if (text.isEmpty())
            continue;
        if (s.isPlain()) {
            raw.add(text, Kind::text);
            continue;
        }
        // Edge spaces go outside the markers: "** a**" would not read back as bold.
        qsizetype lead = 0;
        qsizetype trail = 0;
        if (!isFormula) {
            while (lead < text.size() && text.at(lead).isSpace())
                ++lead;
            while (trail < text.size() - lead && text.at(text.size() - 1 - trail).isSpace())
                ++trail;
        }
        const QString core = text.mid(lead, text.size() - lead - trail);
        raw.add(QStringView(text).left(lead), Kind::text);
        if (core.isEmpty()) {
            raw.add(QStringView(text).right(trail), Kind::text);
            continue;
        }
        const QString emphasis = s.bold && s.italic ? u"***"_s : s.bold ? u"**"_s : s.italic ? u"*"_s : QString();
        const bool inside = plans[r].emphasisInside;
        const auto openEmphasis = [&] {
            if (!emphasis.isEmpty()) {
                delimiters.push_back({raw.size(), emphasis.size(), true, r, false});
                raw.add(emphasis, Kind::marker);
            }
            if (s.strikethrough) {
                delimiters.push_back({raw.size(), 2, true, r, true});
                raw.add(u"~~", Kind::marker);
            }
        };
        const auto closeEmphasis = [&] {
            if (s.strikethrough) {
                delimiters.push_back({raw.size(), 2, false, r, true});
                raw.add(u"~~", Kind::marker);
            }
            if (!emphasis.isEmpty()) {
                delimiters.push_back({raw.size(), emphasis.size(), false, r, false});
                raw.add(emphasis, Kind::marker);
            }
        };
        if (!inside)
            openEmphasis();
        if (s.underline)
            raw.add(u"<u>", Kind::marker);
        if (s.href)
            raw.add(u"[", Kind::marker);
        if (inside)
            openEmphasis();
        const bool linkText = s.href.has_value();
        if (s.code) {
            const QString fence = codeFence(core);
            const bool pad = core.startsWith(u'`') || core.endsWith(u'`');
            raw.add(fence, Kind::marker);
            if (pad)
                raw.add(u" ", Kind::marker);
            raw.add(core, Kind::verbatim, linkText);
            if (pad)
                raw.add(u" ", Kind::marker);
            raw.add(fence, Kind::marker);
        } else if (isFormula) {
            // Innermost on both sides, so a styled formula reads back.
            raw.add(u"$", Kind::marker);
            raw.add(core, Kind::verbatim);
            raw.add(u"$", Kind::marker);
        } else {
            raw.add(core, Kind::text, linkText);
        }
        if (inside)
            closeEmphasis();
        if (s.href) {
            QString target = *s.href;
            // "![" would be taken for an image by the pre-pass, wherever it stands.
            target.replace(u' ', u"%20"_s)
                .replace(u'\n', u"%0A"_s)
                .replace(u'<', u"%3C"_s)
                .replace(u'>', u"%3E"_s)
                .replace(u"!["_s, u"%21["_s);
            // Parentheses pair inside a destination; a lone one ends it or runs on.
            if (target.count(u'(') != target.count(u')'))
                target.replace(u'(', u"%28"_s).replace(u')', u"%29"_s);
            raw.add(u"](", Kind::marker);
            raw.add(target, Kind::verbatim);
            raw.add(u")", Kind::marker);
        }
        if (s.underline)
            raw.add(u"</u>", Kind::marker);
        if (!inside)
            closeEmphasis();
        raw.add(QStringView(text).right(trail), Kind::text);
    }
    return raw;
}

const QRegularExpression& entityAhead()
{
    static const QRegularExpression re(uR"(^&(?:#[0-9]{1,7}|#[xX][0-9A-Fa-f]{1,6}|[A-Za-z][A-Za-z0-9]{0,31});)"_s);
    return re;
}

const QRegularExpression& delimiterRowLine()
{
    static const QRegularExpression re(uR"(^[ \t]*\|?[ \t]*:?-+:?[ \t]*(\|[ \t]*:?-+:?[ \t]*)*\|?[ \t]*$)"_s);
    return re;
}

// Escapes every character of the user's text that the reader would take as
// markup where it stands; `all` escapes every ASCII punctuation mark.
QString escapeRaw(const Raw& raw, Place place, bool all, std::vector<qsizetype>& finalIndex)
{
    const QString& s = raw.chars;
    const qsizetype n = s.size();
    finalIndex.assign(static_cast<size_t>(n) + 1, 0);
    const auto isText = [&](qsizetype i) { return i >= 0 && i < n && raw.kinds[static_cast<size_t>(i)] == Kind::text; };

    // Whole-text facts the rules below look up.
    qsizetype backticks = s.count(u'`');
    std::vector<bool> closeFollows(static_cast<size_t>(n) + 1, false); // "](" or "]:" after i
    for (qsizetype i = n - 1; i >= 0; --i) {
        closeFollows[static_cast<size_t>(i)] = closeFollows[static_cast<size_t>(i) + 1]
            || (s.at(i) == u']' && i + 1 < n && (s.at(i + 1) == u'(' || s.at(i + 1) == u':'));
    }
    std::vector<bool> singleDollarAfter(static_cast<size_t>(n) + 1, false);
    for (qsizetype i = n - 1; i >= 0; --i) {
        const bool single = s.at(i) == u'$' && (i == 0 || s.at(i - 1) != u'$') && (i + 1 >= n || s.at(i + 1) != u'$');
        singleDollarAfter[static_cast<size_t>(i)] = singleDollarAfter[static_cast<size_t>(i) + 1] || single;
    }
    bool tableLike = false;
    {
        qsizetype start = 0;
        while (start <= n) {
            qsizetype end = s.indexOf(u'\n', start);
            if (end < 0)
                end = n;
            // A delimiter row holds a "-": most lines need no match.
            const QStringView line = QStringView(s).mid(start, end - start);
            if (line.contains(u'-') && (line.contains(u'|') || line.contains(u':'))
                && delimiterRowLine().match(line).hasMatch())
                tableLike = true;
            start = end + 1;
        }
    }

    const auto lineStart = [&](qsizetype i) { return i == 0 || s.at(i - 1) == u'\n'; };
    const auto lineEnd = [&](qsizetype i) {
        qsizetype e = s.indexOf(u'\n', i);
        return e < 0 ? n : e;
    };
    // The run of equal characters around i, and whether any of it was written
    // as markup. Worked out once per run and kept while i stays inside it: a
    // run of a thousand "*" would otherwise be scanned a thousand times.
    struct Run
    {
        qsizetype from = 0;
        qsizetype to = 0;
        bool hasMarker = false;
    } run;
    const auto runAt = [&](qsizetype i) -> const Run& {
        if (i >= run.from && i < run.to)
            return run;
        const QChar c = s.at(i);
        run.from = i;
        run.to = i;
        while (run.from > 0 && s.at(run.from - 1) == c)
            --run.from;
        while (run.to < n && s.at(run.to) == c)
            ++run.to;
        run.hasMarker = false;
        for (qsizetype k = run.from; k < run.to && !run.hasMarker; ++k)
            run.hasMarker = raw.kinds[static_cast<size_t>(k)] != Kind::text;
        return run;
    };
    const auto spaceOrEdge = [&](qsizetype i) { return i < 0 || i >= n || s.at(i).isSpace(); };
    const auto punctAt = [&](qsizetype i) { return i >= 0 && i < n && isPunct(s.at(i)); };

    // Block markers at the start of a line of text.
    static const QRegularExpression atxHeading(uR"(^#{1,6}(?:[ \t]|$))"_s);
    static const QRegularExpression bullet(uR"(^[-+*](?:[ \t]|$))"_s);
    static const QRegularExpression rule(
        uR"(^(?:(?:\*[ \t]*){3,}|(?:-[ \t]*){3,}|(?:_[ \t]*){3,}|=+[ \t]*|-+[ \t]*)$)"_s);
    static const QRegularExpression ordered(uR"(^[0-9]{1,9}([.)])(?:[ \t]|$))"_s);
    static const QRegularExpression taskBox(uR"(^\[[ xX]\](?:[ \t]|$))"_s);
    std::vector<bool> escapeAt(static_cast<size_t>(n), false);
    for (qsizetype i = 0; i < n; ++i) {
        if (!lineStart(i) || !isText(i))
            continue;
        // Each marker below is matched only on a line starting with its first
        // character: most lines need no match, and none more than two.
        const QChar first = s.at(i);
        if (!QStringView(u"#-+*_=>[:0123456789").contains(first))
            continue;
        const QStringView line = QStringView(s).mid(i, lineEnd(i) - i);
        const auto opens = [first](QStringView marks) { return marks.contains(first); };
        if ((first == u'#' && atxHeading.match(line).hasMatch()) || (opens(u"-+*") && bullet.match(line).hasMatch())
            || (opens(u"*-_=") && rule.match(line).hasMatch()) || first == u'>')
            escapeAt[static_cast<size_t>(i)] = true;
        if (first.unicode() >= u'0' && first.unicode() <= u'9') {
            if (const QRegularExpressionMatch m = ordered.match(line); m.hasMatch() && isText(i + m.capturedStart(1)))
                escapeAt[static_cast<size_t>(i + m.capturedStart(1))] = true;
        }
        if (i == 0 && first == u'[' && (place == Place::item || place == Place::todo) && taskBox.match(line).hasMatch())
            escapeAt[static_cast<size_t>(i)] = true;
        if (tableLike && (first == u'-' || first == u':'))
            escapeAt[static_cast<size_t>(i)] = true;
    }
    if (place == Place::heading) {
        // A closing run of "#" after a blank (or alone) is dropped from a heading.
        qsizetype k = n;
        while (k > 0 && s.at(k - 1) == u'#')
            --k;
        if (k < n && isText(k) && (k == 0 || isBlank(s.at(k - 1))))
            escapeAt[static_cast<size_t>(k)] = true;
    }

    QString out;
    out.reserve(n + n / 8);
    for (qsizetype i = 0; i < n; ++i) {
        finalIndex[static_cast<size_t>(i)] = out.size();
        const QChar c = s.at(i);
        const auto kind = raw.kinds[static_cast<size_t>(i)];
        if (kind != Kind::text) {
            // Pipes end a table cell even inside code and link targets.
            if (place == Place::cell && c == u'|')
                out += u'\\';
            out += c;
            continue;
        }
        bool escape = escapeAt[static_cast<size_t>(i)];
        QString replacement;
        if (all) {
            escape = escape || isAsciiPunct(c);
        }
        switch (c.unicode()) {
        case u'\\':
            // Before a cell's pipe any backslash escapes it, even an escaped one.
            if (place == Place::cell && (i + 1 >= n || s.at(i + 1) == u'|'))
                replacement = u"&#92;"_s;
            escape = escape || i + 1 >= n || isAsciiPunct(s.at(i + 1)) || s.at(i + 1) == u'\n';
            break;
        case u'*':
        case u'_': {
            const Run& r = runAt(i);
            if (r.hasMarker) {
                escape = true;
                break;
            }
            const qsizetype before = r.from - 1;
            const qsizetype after = r.to;
            const bool left = !spaceOrEdge(after) && (!punctAt(after) || spaceOrEdge(before) || punctAt(before));
            const bool right = !spaceOrEdge(before) && (!punctAt(before) || spaceOrEdge(after) || punctAt(after));
            if (c == u'*')
                escape = escape || left || right;
            else
                escape = escape || (left && (!right || punctAt(before))) || (right && (!left || punctAt(after)));
            break;
        }
        case u'~': {
            const Run& r = runAt(i);
            escape = escape || r.to - r.from >= 2;
            break;
        }
        case u'`':
            escape = escape || backticks >= 2;
            break;
        case u'$': {
            const Run& r = runAt(i);
            if (r.hasMarker) {
                // A backslash would leave the "$" beside the formula's own.
                replacement = u"&#36;"_s;
            } else if (r.to - r.from == 1 && singleDollarAfter[static_cast<size_t>(i) + 1]) {
                escape = true;
            }
            break;
        }
        case u'[':
            // "![" is never left as written: the image pre-pass reads it across blocks.
            escape = escape || closeFollows[static_cast<size_t>(i)] || (i > 0 && s.at(i - 1) == u'!');
            break;
        case u']':
            escape = escape || raw.inLinkText[static_cast<size_t>(i)];
            break;
        case u'!':
            // "!" before a link would make it an image.
            if (i + 1 < n && s.at(i + 1) == u'[' && !isText(i + 1))
                replacement = u"&#33;"_s;
            break;
        case u'<': {
            const QChar next = i + 1 < n ? s.at(i + 1) : QChar();
            escape = escape || (next.unicode() < 0x80 && next.isLetter()) || next == u'/' || next == u'!'
                || next == u'?';
            break;
        }
        case u'&': {
            // On a short view: a match on the whole text checks all of it each time.
            // An entity has a "#" or a letter next and a ";" within its length.
            const QStringView ahead = QStringView(s).mid(i, 40);
            const QChar next = i + 1 < n ? s.at(i + 1) : QChar();
            escape = escape
                || ((next == u'#' || (next.unicode() < 0x80 && next.isLetter())) && ahead.contains(u';')
                    && entityAhead().match(ahead).hasMatch());
            break;
        }
        case u'|':
            escape = escape || place == Place::cell || tableLike;
            break;
        case u':':
            // "http://…" in text becomes a link.
            escape = escape
                || (!raw.inLinkText[static_cast<size_t>(i)] && i > 0 && s.at(i - 1).isLetter()
                    && s.mid(i + 1, 2) == u"//");
            break;
        case u'@': {
            // So does an address; the reader takes one written "\@" as text.
            const auto alnum = [&](qsizetype k) {
                return k >= 0 && k < n && s.at(k).unicode() < 0x80 && s.at(k).isLetterOrNumber();
            };
            if (raw.inLinkText[static_cast<size_t>(i)]
                || !(alnum(i - 1) || (i > 0 && QStringView(u".+-_").contains(s.at(i - 1)))))
                break;
            // A domain: letters, digits, "-", "_" and a "." before more of them.
            bool dotted = false;
            for (qsizetype k = i + 1; k < n && (alnum(k) || QStringView(u".-_").contains(s.at(k))); ++k)
                dotted = dotted || (s.at(k) == u'.' && alnum(k + 1));
            escape = escape || dotted;
            break;
        }
        case u'.': {
            // So does "www.…" at the start of a word.
            const qsizetype w = i - 3;
            escape = escape
                || (!raw.inLinkText[static_cast<size_t>(i)] && w >= 0
                    && s.mid(w, 3).compare(u"www", Qt::CaseInsensitive) == 0
                    && (w == 0 || s.at(w - 1).isSpace() || QStringView(u"*_~(").contains(s.at(w - 1))));
            break;
        }
        default:
            break;
        }
        if (!replacement.isEmpty()) {
            out += replacement;
            continue;
        }
        if (escape && isAsciiPunct(c))
            out += u'\\';
        out += c;
    }
    finalIndex[static_cast<size_t>(n)] = out.size();
    return out;
}

// Whether the reader takes this delimiter as emphasis: it must flank the
// text on the right side and not run into the same character.
bool takes(const QString& out, qsizetype at, qsizetype length, bool opens)
{
    const QChar c = out.at(at);
    const qsizetype n = out.size();
    if (at + length < n && out.at(at + length) == c)
        return false;
    if (at > 0 && out.at(at - 1) == c && (at < 2 || out.at(at - 2) != u'\\'))
        return false;
    const auto space = [&](qsizetype i) { return i < 0 || i >= n || out.at(i).isSpace(); };
    const auto punct = [&](qsizetype i) { return i >= 0 && i < n && isPunct(out.at(i)); };
    const qsizetype before = at - 1;
    const qsizetype after = at + length;
    if (opens)
        return !space(after) && (!punct(after) || space(before) || punct(before));
    return !space(before) && (!punct(before) || space(after) || punct(after));
}

QString compose(const Delta& runs, Place place, bool all)
{
    std::vector<RunPlan> plans;
    plans.reserve(runs.size());
    for (const TextRun& run : runs)
        plans.push_back(RunPlan{run.style});
    // Styles whose delimiters would not be taken are moved inside, then
    // dropped: one run at a time, or, in a long text, every such run at once,
    // so that the passes stay few.
    const bool oneAtATime = runs.size() <= 64;
    for (int pass = 0; pass < (oneAtATime ? static_cast<int>(runs.size()) * 3 + 1 : 8); ++pass) {
        std::vector<Delimiter> delimiters;
        const Raw raw = emitRaw(runs, plans, delimiters);
        std::vector<qsizetype> index;
        const QString out = escapeRaw(raw, place, all, index);
        std::vector<size_t> failing;
        std::vector<bool> strikeFailed(runs.size(), false);
        for (const Delimiter& d : delimiters) {
            if (takes(out, index[static_cast<size_t>(d.at)], d.length, d.opens))
                continue;
            if (failing.empty() || failing.back() != d.run)
                failing.push_back(d.run);
            if (d.strike)
                strikeFailed[d.run] = true;
            if (oneAtATime)
                break;
        }
        if (failing.empty())
            return out;
        for (const size_t r : failing) {
            RunPlan& plan = plans[r];
            if (!plan.emphasisInside && (plan.style.underline || plan.style.href)) {
                plan.emphasisInside = true;
            } else if (strikeFailed[r]) {
                plan.style.strikethrough = false;
            } else {
                plan.style.bold = false;
                plan.style.italic = false;
            }
        }
    }
    Delta plain;
    for (const TextRun& run : runs)
        plain.push_back(TextRun{run.text});
    std::vector<Delimiter> none;
    const std::vector<RunPlan> plainPlans(runs.size());
    std::vector<qsizetype> index;
    return escapeRaw(emitRaw(plain, plainPlans, none), place, all, index);
}

// The text the reader reads for an inline text written at `place`.
QString readerSource(const QString& text, Place place)
{
    switch (place) {
    case Place::paragraph:
        return text;
    case Place::heading:
        return u"# "_s + text;
    case Place::item:
        return u"* "_s + text;
    case Place::todo:
        return u"- [ ] "_s + text;
    case Place::quote:
        return u"> "_s + text;
    case Place::cell:
        return u"|"_s + text + u"|\n|-|"_s;
    }
    return text;
}

// The runs the reader gave for one inline text at `place`, from the blocks
// it read of that text alone.
std::optional<Delta> runsOfBlocks(const Block* begin, const Block* end, bool textEmpty, Place place)
{
    Delta out;
    const auto append = [&out](const Delta& delta) {
        for (const TextRun& run : delta) {
            if (!out.empty() && out.back().style == run.style && !run.style.formula)
                out.back().text += run.text;
            else
                out.push_back(run);
        }
    };
    if (place == Place::paragraph) {
        for (const Block* b = begin; b != end; ++b) {
            if (b->type != BlockType::paragraph || !b->children.empty())
                return std::nullopt;
            if (b != begin)
                append({TextRun{u"\n\n"_s}});
            append(b->delta);
        }
        return out;
    }
    if (end - begin != 1)
        return textEmpty && begin == end ? std::optional<Delta>(Delta{}) : std::nullopt;
    const Block& b = *begin;
    if (!b.children.empty() && place != Place::cell)
        return std::nullopt;
    if (place == Place::cell) {
        if (b.type != BlockType::table || b.children.size() != 1 || b.children.front().children.size() != 1)
            return std::nullopt;
        append(b.children.front().children.front().delta);
        return out;
    }
    append(b.delta);
    return out;
}

// What the reader gives back for an inline text written at `place`.
std::optional<Delta> readBack(const QString& text, Place place)
{
    CardDocument back;
    try {
        back = markdownToCompatibleDocument(readerSource(text, place));
    } catch (const CardMarkdownError&) {
        return std::nullopt;
    }
    const Block* blocks = back.blocks.data();
    return runsOfBlocks(blocks, blocks + back.blocks.size(), text.isEmpty(), place);
}

// Whether the reader takes `text` as nothing but its characters, so that it
// reads back as the one plain run `typed` without being read: every mark the
// dialect reads is escaped, and no character stands where it would start or
// end a block or a span. Conservative: any doubt says no, and the text is read.
bool readsAsTyped(const QString& text, const QString& typed, Place place)
{
    const qsizetype n = text.size();
    const auto at = [&](qsizetype i) { return i >= 0 && i < n ? text.at(i) : QChar(); };
    const auto isAsciiAlnum = [](QChar c) {
        const char16_t u = c.unicode();
        return (u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z');
    };
    const auto edge = [&](qsizetype i) { return i < 0 || i >= n || text.at(i) == u'\n'; };
    // A "[" with no "]" after it opens no link, image, definition or box.
    const qsizetype lastClose = text.lastIndexOf(u']');
    const auto loneOpen = [&](qsizetype i) { return text.at(i) == u'[' && i > lastClose; };
    qsizetype unescaped = 0; // characters of `typed` matched so far
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        const char16_t u = c.unicode();
        const bool lineStart = i == 0 || text.at(i - 1) == u'\n';
        if (u == u'\\') {
            const QChar next = at(i + 1);
            // "\@" is read by a rule of its own; a backslash before a line feed is a break.
            if (next.isNull() || next == u'\n' || next == u'@')
                return false;
            if (isAsciiPunct(next))
                ++i; // an escaped mark is its character
            if (unescaped >= typed.size() || typed.at(unescaped) != text.at(i))
                return false;
            ++unescaped;
            continue;
        }
        if (unescaped >= typed.size() || typed.at(unescaped) != c)
            return false;
        ++unescaped;
        if (u == u'\n') {
            if (place == Place::heading || place == Place::cell || lineStart || edge(i + 1))
                return false;
            continue;
        }
        // A byte order mark that starts the text is dropped by the parser.
        if ((u < 0x20 && u != u'\t') || u == 0x7F || u == 0xFEFF || u == emptyParagraphMarker)
            return false;
        if (c.isSpace()) {
            // White space at a line's edge is dropped, or breaks the line, or indents it.
            if (lineStart || edge(i + 1))
                return false;
            continue;
        }
        if (c.isHighSurrogate() && at(i + 1).isLowSurrogate()) {
            if (unescaped >= typed.size() || typed.at(unescaped) != text.at(i + 1))
                return false;
            ++unescaped;
            ++i;
            continue;
        }
        if (c.isSurrogate())
            return false;
        if (lineStart) {
            // Only a letter or a digit starts a line that is surely a paragraph's;
            // digits before "." or ")" would start a numbered list.
            if (u < 0x80 && !isAsciiAlnum(c) && !loneOpen(i))
                return false;
            qsizetype k = i;
            while (k < n && text.at(k).unicode() >= u'0' && text.at(k).unicode() <= u'9')
                ++k;
            if (k > i && (at(k) == u'.' || at(k) == u')'))
                return false;
        }
        if (u >= 0x80 || isAsciiAlnum(c))
            continue;
        switch (u) {
        case u',':
        case u';':
        case u'?':
        case u'"':
        case u'\'':
        case u'%':
        case u'/':
        case u'^':
        case u'{':
        case u'}':
        case u'(':
        case u')':
        case u'+':
        case u'-':
        case u'=':
        case u'>':
            continue;
        case u'#':
            if (place == Place::heading)
                return false;
            continue;
        case u'.':
            // "www." starts a link.
            if (i >= 3 && text.mid(i - 3, 3).compare(u"www", Qt::CaseInsensitive) == 0)
                return false;
            continue;
        case u':':
            // "http://…" is a link.
            if (at(i + 1) == u'/')
                return false;
            continue;
        case u'!':
            if (at(i + 1) == u'[')
                return false;
            continue;
        case u'~':
            if (at(i - 1) == u'~' || at(i + 1) == u'~')
                return false;
            continue;
        case u'<': {
            const QChar next = at(i + 1);
            if ((next.unicode() < 0x80 && next.isLetter()) || next == u'/' || next == u'!' || next == u'?')
                return false;
            continue;
        }
        case u'&':
            if (entityAhead().match(QStringView(text).mid(i, 40)).hasMatch())
                return false;
            continue;
        case u'[':
            if (!loneOpen(i))
                return false;
            continue;
        default:
            return false; // emphasis, code, formula, link, pipe, address marks
        }
    }
    return unescaped == typed.size();
}

// Inline texts written but not yet read back: a whole card's are read in a
// few parses instead of one each. Set while a card is written.
struct PendingCheck
{
    Delta runs;
    Place place;
    QString text;
    bool readsBack = false;
};
thread_local std::vector<PendingCheck>* pendingChecks = nullptr;
// While a card is written again after some of its texts did not read back:
// those that did, by their text.
thread_local const QHash<QString, const PendingCheck*>* checkedTexts = nullptr;

// Reads the pending texts back together, each at its place, a thematic break
// between them, and marks those that read back as their runs. Whether all did.
bool readBackTogether(std::vector<PendingCheck>& checks)
{
    // Chunks stay well under the reader's size limit and its count of table cells.
    constexpr qsizetype chunkBytes = 256 * 1024;
    constexpr size_t chunkChecks = 2000;
    const QString separator = u"\n\n---\n\n"_s;
    bool all = true;
    size_t first = 0;
    while (first < checks.size()) {
        QString source;
        qsizetype bytes = 0;
        size_t last = first;
        while (last < checks.size() && (last == first || (bytes < chunkBytes && last - first < chunkChecks))) {
            const QString part = readerSource(checks[last].text, checks[last].place);
            bytes += cardTextBytes(part) + separator.size();
            if (last > first)
                source += separator;
            source += part;
            ++last;
        }
        const size_t from = std::exchange(first, last);
        CardDocument back;
        try {
            back = markdownToCompatibleDocument(source);
        } catch (const CardMarkdownError&) {
            all = false;
            continue;
        }
        // Each text's blocks lie between two breaks; a break too many or too
        // few and none of the chunk counts as read back.
        const Block* const end = back.blocks.data() + back.blocks.size();
        const auto breaks = static_cast<size_t>(std::count_if(
            back.blocks.begin(), back.blocks.end(), [](const Block& b) { return b.type == BlockType::divider; }));
        if (breaks + 1 != last - from) {
            all = false;
            continue;
        }
        const Block* block = back.blocks.data();
        for (size_t k = from; k < last; ++k) {
            const Block* stop = block;
            while (stop != end && stop->type != BlockType::divider)
                ++stop;
            const std::optional<Delta> runs = runsOfBlocks(block, stop, checks[k].text.isEmpty(), checks[k].place);
            checks[k].readsBack = runs && *runs == checks[k].runs;
            all = all && checks[k].readsBack;
            block = stop == end ? end : stop + 1;
        }
    }
    return all;
}

QString writeInline(const Delta& delta, Place place);

// Writes a block's text so that it reads back as the same runs; where the
// dialect cannot say that, it falls back to fewer styles, then to plain text.
QString writeInlineAnew(const Delta& delta, Place place)
{
    Delta runs = normalized(delta, place);
    if (runs.empty())
        return {};
    // A blank line parts the text into paragraphs, each read on its own.
    if (place == Place::paragraph) {
        QStringList parts;
        Delta part;
        for (const TextRun& run : runs) {
            if (run.style.formula || !run.text.contains(u"\n\n"_s)) {
                part.push_back(run);
                continue;
            }
            const QStringList pieces = run.text.split(u"\n\n"_s);
            for (qsizetype i = 0; i < pieces.size(); ++i) {
                if (i > 0) {
                    parts.append(writeInline(part, place));
                    part.clear();
                }
                if (!pieces.at(i).isEmpty())
                    part.push_back(TextRun{pieces.at(i), run.style});
            }
        }
        if (!parts.isEmpty()) {
            parts.append(writeInline(part, place));
            return parts.join(u"\n\n"_s);
        }
    }
    QString plainOfRuns;
    for (const TextRun& run : runs)
        plainOfRuns += run.text;
    const QString composed = compose(runs, place, false);
    if (runs.size() == 1 && runs.front().style.isPlain() && readsAsTyped(composed, plainOfRuns, place))
        return composed;
    if (checkedTexts) {
        const auto checked = checkedTexts->constFind(composed);
        if (checked != checkedTexts->constEnd() && (*checked)->place == place && (*checked)->runs == runs)
            return composed;
    }
    // A large text is read on its own at once: read together and found
    // wanting, it would be read twice.
    constexpr qsizetype readAtOnce = 64 * 1024;
    if (pendingChecks && composed.size() < readAtOnce) {
        pendingChecks->push_back({runs, place, composed});
        return composed;
    }
    for (int attempt = 0; attempt < 3; ++attempt) {
        const QString text = attempt == 0 ? composed : compose(runs, place, false);
        const std::optional<Delta> back = readBack(text, place);
        if (back && *back == runs)
            return text;
        if (!back)
            break;
        QString plainOfBack;
        for (const TextRun& run : *back)
            plainOfBack += run.text;
        if (plainOfBack != plainOfRuns)
            break;
        runs = *back; // same text, fewer styles: write what the reader can keep
    }
    // As text only: the formula's source stays visible between its signs.
    Delta plain;
    for (const TextRun& run : normalized(delta, place)) {
        const std::optional<QString>& source = run.style.formula;
        const std::optional<QString>& target = run.style.href;
        QString text = source && !source->isEmpty() ? u'$' + *source + u'$' : run.text;
        if (target && !target->isEmpty() && *target != run.text)
            text += u" ("_s + *target + u')';
        plain.push_back(TextRun{text});
    }
    plain = normalized(plain, place);
    const QString minimal = compose(plain, place, false);
    if (readBack(minimal, place) == std::optional<Delta>(plain))
        return minimal;
    return compose(plain, place, true);
}

struct InlineKey
{
    Delta delta;
    Place place;
    bool operator==(const InlineKey&) const = default;
};

size_t qHash(const InlineKey& key, size_t seed = 0)
{
    seed = qHashMulti(seed, int(key.place));
    for (const TextRun& run : key.delta) {
        const TextStyle& s = run.style;
        seed = qHashMulti(seed, run.text, s.bold, s.italic, s.underline, s.strikethrough, s.code, s.href.has_value(),
                          s.href.value_or(QString()), s.formula.has_value(), s.formula.value_or(QString()));
    }
    return seed;
}

} // namespace

struct CardTextWriter::Blocks
{
    QHash<InlineKey, QString> before; // of the last write
    QHash<InlineKey, QString> now;    // of the write running
};

namespace {

// The blocks of the CardTextWriter writing on this thread, if one is.
thread_local CardTextWriter::Blocks* writing = nullptr;

QString writeInline(const Delta& delta, Place place)
{
    if (!writing)
        return writeInlineAnew(delta, place);
    InlineKey key{delta, place};
    const auto kept = writing->before.constFind(key);
    QString text = kept != writing->before.constEnd() ? *kept : writeInlineAnew(delta, place);
    writing->now.insert(std::move(key), text);
    return text;
}

// --- blocks -------------------------------------------------------------------

bool isListItem(BlockType type)
{
    return type == BlockType::bulletedList || type == BlockType::numberedList || type == BlockType::todoList;
}

// The tree as it can be written: only list items hold children (nested
// paragraphs, quotes and headings would read back as part of their parent's
// text), and images stand at the top level, where the reader puts them.
// Children that cannot stay follow their parent as siblings; after an image
// has left a list, the rest of that list follows it at the top level.
void placeBlock(const Block& block, std::vector<Block>& level, std::vector<Block>& spill, bool nested, bool& spilled)
{
    if (block.type == BlockType::tableCell)
        return; // only meaningful inside a table
    if (nested && spilled) {
        placeBlock(block, spill, spill, false, spilled);
        return;
    }
    // A table keeps its cells; any other block's children are placed one by
    // one below: copied with it, a nested list would be copied at each level.
    Block copy = block.type == BlockType::table ? block
                                                : Block{.type = block.type,
                                                        .delta = block.delta,
                                                        .level = block.level,
                                                        .number = block.number,
                                                        .checked = block.checked,
                                                        .url = block.url,
                                                        .align = block.align,
                                                        .width = block.width,
                                                        .height = block.height,
                                                        .rowsLen = block.rowsLen,
                                                        .colsLen = block.colsLen,
                                                        .rowPosition = block.rowPosition,
                                                        .colPosition = block.colPosition};
    if (block.type == BlockType::image && nested) {
        spilled = true;
        spill.push_back(std::move(copy));
        return;
    }
    if (isListItem(block.type)) {
        std::vector<Block> kept;
        std::vector<Block> left;
        bool leftAny = false;
        for (const Block& child : block.children)
            placeBlock(child, kept, left, true, leftAny);
        copy.children = std::move(kept);
        level.push_back(std::move(copy));
        std::vector<Block>& after = nested ? spill : level;
        after.insert(after.end(), std::make_move_iterator(left.begin()), std::make_move_iterator(left.end()));
        spilled = spilled || (nested && leftAny);
        return;
    }
    level.push_back(std::move(copy));
    if (block.type != BlockType::table) {
        for (const Block& child : block.children)
            placeBlock(child, level, spill, nested, spilled);
    }
}

std::vector<Block> writableTree(const std::vector<Block>& blocks)
{
    std::vector<Block> out;
    bool spilled = false;
    for (const Block& block : blocks)
        placeBlock(block, out, out, false, spilled);
    return out;
}

QString writeBlocks(const std::vector<Block>& blocks);

// The nested form: every non-empty line indented one more step.
QString writeNested(const std::vector<Block>& children, const QString& indent)
{
    if (children.empty())
        return {};
    const QString text = writeBlocks(children);
    QString out;
    out.reserve(text.size() + text.size() / 8);
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = text.indexOf(u'\n', start);
        const bool hasBreak = end >= 0;
        if (!hasBreak)
            end = text.size();
        if (end > start)
            out += indent;
        out += QStringView(text).mid(start, end - start);
        if (hasBreak)
            out += u'\n';
        start = end + 1;
    }
    return out;
}

// The text on a list item's own line.
QString itemText(const Block& item)
{
    QString text = writeInline(item.delta, item.type == BlockType::todoList ? Place::todo : Place::item);
    // A first paragraph under an empty item would become the item's own text.
    if (text.isEmpty() && !item.children.empty() && item.children.front().type == BlockType::paragraph)
        text = QString(QChar(emptyParagraphMarker));
    return text;
}

// A list item's line and its nested blocks.
QString writeItem(const QString& marker, qsizetype markerWidth, const Block& item)
{
    const QString text = itemText(item);
    const std::vector<Block>& children = item.children;
    if (children.empty())
        return marker + text + u'\n';
    const Block& first = children.front();
    // Only an item that may interrupt a paragraph can follow the text line directly.
    const bool interrupts = (first.type == BlockType::bulletedList || first.type == BlockType::todoList
                             || (first.type == BlockType::numberedList && first.number.value_or(1) == 1))
        && !itemText(first).isEmpty();
    const bool blankLine = !text.isEmpty() && !interrupts;
    // The children sit at least as deep as the item's text starts.
    QString indent = u"\t"_s;
    if (markerWidth > 4)
        indent += QString(markerWidth - 4, u' ');
    return marker + text + u'\n' + (blankLine ? u"\n"_s : QString()) + writeNested(children, indent);
}

QString writeTable(const Block& table)
{
    const int rows = table.rowsLen;
    const int cols = table.colsLen;
    if (rows <= 0 || cols <= 0)
        return {};
    std::vector<const Block*> grid(static_cast<size_t>(rows) * static_cast<size_t>(cols), nullptr);
    for (const Block& cell : table.children) {
        if (cell.type == BlockType::tableCell && cell.rowPosition >= 0 && cell.rowPosition < rows
            && cell.colPosition >= 0 && cell.colPosition < cols)
            grid[static_cast<size_t>(cell.rowPosition) * static_cast<size_t>(cols)
                 + static_cast<size_t>(cell.colPosition)] = &cell;
    }
    QStringList lines;
    for (int r = 0; r < rows; ++r) {
        QString line;
        for (int c = 0; c < cols; ++c) {
            QString cellText;
            if (const Block* cell = grid[static_cast<size_t>(r) * static_cast<size_t>(cols) + static_cast<size_t>(c)]) {
                Delta runs;
                for (const Block& paragraph : cell->children)
                    runs.insert(runs.end(), paragraph.delta.begin(), paragraph.delta.end());
                cellText = writeInline(runs, Place::cell);
            }
            line += cellText.isEmpty() ? u"| "_s : u'|' + cellText;
        }
        line += u'|';
        lines.append(line);
    }
    lines.insert(1, u"|-"_s.repeated(cols - 1) + u"|-|"_s);
    return lines.join(u'\n');
}

// Text an object block should not hold (an editing fault) is not dropped: it
// is written as a paragraph after the object. None when there is none.
std::optional<std::vector<Block>> withObjectTextRescued(const std::vector<Block>& blocks)
{
    const auto holdsText = [](const Block& block) {
        return (block.type == BlockType::divider || block.type == BlockType::image || block.type == BlockType::table)
            && !block.delta.empty();
    };
    if (std::none_of(blocks.begin(), blocks.end(), holdsText))
        return std::nullopt;
    std::vector<Block> rescued;
    rescued.reserve(blocks.size() + 1);
    for (const Block& block : blocks) {
        rescued.push_back(block);
        if (!holdsText(block))
            continue;
        Block paragraph = paragraphBlock(std::move(rescued.back().delta));
        rescued.back().delta.clear();
        AppLogger::e(u"卡片文本：对象块中有文字，已另起一段保存"_s);
        rescued.push_back(std::move(paragraph));
    }
    return rescued;
}

int itemNumber(const Block& item)
{
    return std::clamp(item.number.value_or(1), 0, maxItemNumber);
}

// One block; `hasNext` is whether another block follows at this level.
QString writeBlock(const Block& block, bool hasNext, QChar delimiter)
{
    switch (block.type) {
    case BlockType::paragraph:
        return EmptyParagraphPreservingTextNodeParser::transform(block);
    case BlockType::heading: {
        const int level = std::clamp(block.level.value_or(1), 1, maxHeadingLevel);
        return QString(level, u'#') + u' ' + writeInline(block.delta, Place::heading) + (hasNext ? u"\n"_s : QString());
    }
    case BlockType::bulletedList:
        return writeItem(u"* "_s, 2, block);
    case BlockType::numberedList: {
        const QString marker = QString::number(itemNumber(block)) + delimiter + u' ';
        return writeItem(marker, marker.size(), block);
    }
    case BlockType::todoList:
        return writeItem(block.checked ? u"- [x] "_s : u"- [ ] "_s, 2, block);
    case BlockType::quote:
        return u"> "_s + writeInline(block.delta, Place::quote) + u'\n';
    case BlockType::divider:
        return u"---\n"_s;
    case BlockType::image:
        return BlockImageNodeParser::transform(block);
    case BlockType::table: {
        const QString table = writeTable(block);
        return table.isEmpty() || !hasNext ? table : table + u'\n';
    }
    case BlockType::tableCell:
        break;
    }
    return {};
}

QString writeBlocks(const std::vector<Block>& blocks)
{
    if (auto rescued = withObjectTextRescued(blocks))
        return writeBlocks(*rescued);
    QString out;
    bool wroteAny = false;
    // Numbered items that follow each other form one list, which reads back
    // with the first one's number; a change of number starts a new list, told
    // apart by the other delimiter.
    QChar delimiter = u'.';
    for (size_t i = 0; i < blocks.size(); ++i) {
        const Block& block = blocks[i];
        if (block.type == BlockType::numberedList) {
            const Block* before = i > 0 ? &blocks[i - 1] : nullptr;
            if (!before || before->type != BlockType::numberedList)
                delimiter = u'.';
            else if (itemNumber(*before) != itemNumber(block))
                delimiter = delimiter == u'.' ? u')' : u'.';
        }
        const QString text = writeBlock(block, i + 1 < blocks.size(), delimiter);
        if (text.isEmpty())
            continue; // a block without a written form takes no separator either
        if (wroteAny)
            out += u'\n';
        out += text;
        wroteAny = true;
    }
    return out;
}

} // namespace

QString EmptyParagraphPreservingTextNodeParser::transform(const Block& paragraph)
{
    const QString text = writeInline(paragraph.delta, Place::paragraph) + u'\n';
    if (text.trimmed().isEmpty())
        return QString(QChar(emptyParagraphMarker)) + u'\n';
    return text;
}

QString BlockImageNodeParser::transform(const Block& image)
{
    // A parenthesis would end the reference early; the path decoder turns these back.
    QString url = image.url;
    url.replace(u'(', u"%28"_s).replace(u')', u"%29"_s).replace(u"!["_s, u"%21["_s);
    return u"![]("_s + url + u")\n"_s;
}

QString documentToCompatibleMarkdown(const CardDocument& document)
{
    const std::vector<Block> tree = writableTree(document.blocks);
    if (pendingChecks)
        return writeBlocks(tree);
    std::vector<PendingCheck> checks;
    QString text;
    {
        struct Scope
        {
            ~Scope() { pendingChecks = nullptr; }
        } scope;
        pendingChecks = &checks;
        text = writeBlocks(tree);
    }
    if (checks.empty() || readBackTogether(checks))
        return text;
    // A text did not read back as written: the card is written again, the
    // texts that did kept, the others read on their own and falling back to
    // fewer styles where they must. Nothing unread is kept.
    if (writing)
        writing->now.clear();
    QHash<QString, const PendingCheck*> checked;
    for (const PendingCheck& check : checks) {
        if (check.readsBack)
            checked.insert(check.text, &check);
    }
    struct Scope
    {
        ~Scope() { checkedTexts = nullptr; }
    } scope;
    checkedTexts = &checked;
    return writeBlocks(tree);
}

CardTextWriter::CardTextWriter()
    : m_blocks(std::make_unique<Blocks>())
{
}
CardTextWriter::~CardTextWriter() = default;
CardTextWriter::CardTextWriter(CardTextWriter&&) noexcept = default;
CardTextWriter& CardTextWriter::operator=(CardTextWriter&&) noexcept = default;

QString CardTextWriter::write(const CardDocument& document)
{
    if (!m_blocks)
        m_blocks = std::make_unique<Blocks>(); // moved from
    struct Scope
    {
        Blocks* outer;
        ~Scope() { writing = outer; }
    } scope{std::exchange(writing, m_blocks.get())};
    m_blocks->now.clear();
    QString text = documentToCompatibleMarkdown(document);
    // Only what this text holds is kept: the card's blocks, not its history.
    m_blocks->before = std::exchange(m_blocks->now, {});
    return text;
}

} // namespace bw
