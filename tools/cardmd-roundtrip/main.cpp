// cardmd-roundtrip [--json] FILE
// Reads FILE as card text and prints the text written again from the
// document (or, with --json, the document itself). A reader failure exits 1.
#include <cstdio>

#include <QCoreApplication>
#include <QFile>
#include <QStringList>

#include "app/shared/card_markdown/card_markdown.h"

namespace {

int fail(const QString& message)
{
    std::fputs(message.toUtf8().constData(), stderr);
    std::fputc('\n', stderr);
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    const bool asJson = args.removeAll(QStringLiteral("--json")) > 0;
    if (args.size() != 1)
        return fail(QStringLiteral("usage: cardmd-roundtrip [--json] FILE"));
    QFile file(args.first());
    if (!file.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("cannot read %1: %2").arg(args.first(), file.errorString()));
    const QString text = QString::fromUtf8(file.readAll());
    try {
        const bw::CardDocument document = bw::markdownToCompatibleDocument(text);
        const QByteArray out =
            (asJson ? bw::documentToJson(document) + u'\n' : bw::documentToCompatibleMarkdown(document)).toUtf8();
        std::fwrite(out.constData(), 1, static_cast<size_t>(out.size()), stdout);
    } catch (const bw::CardMarkdownError& e) {
        return fail(e.message());
    }
    return 0;
}
