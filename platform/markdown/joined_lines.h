#pragma once

#include <vector>

#include <QByteArray>

struct cmark_node;

namespace bw::platform::markdown::detail {

// A paragraph of short lines costs the parser a text node and a soft break for
// every line (a large card of them is a million nodes and 170 MB). Where lines
// provably read as nothing but text wherever they stand, they are handed to
// the parser as one line, with bytes that no text holds standing in for their
// line feeds and brackets; `restore` then puts back what those stood for and
// the positions of the lines as given. Only for readers that take a soft break
// for a line feed: the joined lines come back as one text node holding them.
class JoinedLines
{
public:
    // `tableLines` marks the lines of the tables the parser will read.
    JoinedLines(const QByteArray& utf8, const std::vector<bool>& tableLines);

    [[nodiscard]] bool joinedAny() const { return !m_text.isEmpty(); }
    // What the parser reads; valid only when some lines were joined.
    [[nodiscard]] const QByteArray& text() const { return m_text; }

    // Every node of the parser's tree gets the lines of the text as given,
    // and every literal the characters that were written there.
    void restore(cmark_node* root) const;

private:
    [[nodiscard]] int lineOf(int line) const;

    // Lines joined into one, in order.
    struct JoinedRun
    {
        int physical = 0; // the line the parser sees them as, counted from 0
        int shift = 0;    // line feeds joined up to and with these
        int joined = 0;   // line feeds joined here
    };

    QByteArray m_text;
    std::vector<JoinedRun> m_runs;
};

} // namespace bw::platform::markdown::detail
