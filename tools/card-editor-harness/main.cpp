// card-editor-harness [FILE]             edit a stored card text (or a sample)
// card-editor-harness --resave FILE      print what an untouched editor saves
// The --resave form loads the text into an editor state and writes it back
// through the codec, so stored forms can be compared byte for byte.
#include <cstdio>

#include <QApplication>
#include <QFile>

#include "app/shared/card_markdown/card_markdown.h"
#include "app/shared/editor/editor_state.h"
#include "tools/card-editor-harness/card_editor_harness.h"

using namespace Qt::StringLiterals;

namespace {

const char16_t sampleCard[] =
    u"# 标题\n\n正文里有 **加粗**、_斜体_、<u>下划线</u>、~~删除线~~ 和 `code`。\n\n"
    u"* 要点\n\t* 子要点\n\n1. 第一步\n\n- [x] 已完成\n\n- [ ] 待办\n\n> 引用\n\n---\n\n\u2800\n";

} // namespace

int main(int argc, char** argv)
{
    // Re-saving needs no screen.
    const bool resave = argc == 3 && QByteArray(argv[1]) == "--resave";
    if (resave && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = QApplication::arguments();
    QString text = QString::fromUtf16(sampleCard);
    if (args.size() >= 2) {
        QFile file(args.last());
        if (!file.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "card-editor-harness: cannot read %s\n", qPrintable(args.last()));
            return 1;
        }
        text = QString::fromUtf8(file.readAll());
    }
    if (resave) {
        const bw::EditorState state(bw::EditorState::documentFromStoredText(text));
        const QByteArray out = bw::documentToCompatibleMarkdown(state.document()).toUtf8();
        std::fwrite(out.constData(), 1, static_cast<size_t>(out.size()), stdout);
        return 0;
    }
    bw::tools::CardEditorHarness window(text);
    window.resize(1280, 820);
    window.setWindowTitle(u"Card editor"_s);
    window.show();
    return QApplication::exec();
}
