#pragma once

// Stored card texts that nest far deeper than any reader walks: the editor
// never writes them, but an import or a download can store them. Every reader
// of card text is run over this one table.

#include <memory>
#include <utility>
#include <vector>

#include <QString>
#include <QThread>

namespace bw::test {

struct DeepCardText
{
    const char* name;
    QString text;
    QString innermost; // the words at the bottom, which a reader may show as text
};

inline std::vector<DeepCardText> deepCardTexts()
{
    using namespace Qt::StringLiterals;
    return {
        {"20,000 quotes", QString(20000, u'>'), QString()},
        {"20,000 quotes over a word", QString(20000, u'>') + u" 深处"_s, u"深处"_s},
        // "- - -" alone is a break: the word makes it a list.
        {"20,000 list levels", u"- "_s.repeated(20000) + u"深处"_s, u"深处"_s},
        {"20,000 quoted list levels", u"> - "_s.repeated(20000) + u"深处"_s, u"深处"_s},
        {"30,000 quoted list levels, no word", u"> - "_s.repeated(30000), QString()},
        {"20,000 numbered list levels", u"1. "_s.repeated(20000) + u"深处"_s, u"深处"_s},
        {"5,000 nested strong marks", u"**"_s.repeated(5000) + u"深处"_s + u"**"_s.repeated(5000), u"深处"_s},
    };
}

// Runs `work` to its end on a thread with a 1 MB stack: a walk that recursed
// once per level of these texts would need many times that, so it fails here
// whatever stack the test's own thread has.
template <typename Work>
void onSmallStack(Work&& work)
{
    const std::unique_ptr<QThread> thread(QThread::create(std::forward<Work>(work)));
    thread->setStackSize(1024 * 1024);
    thread->start();
    thread->wait();
}

} // namespace bw::test
