#include "app/features/notes/presentation/page/notes_page_parts.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/features/ai/presentation/ai_generate_dialog.h"
#include "app/features/notes/presentation/dialogs/note_type_dialog.h"
#include "app/features/notes/presentation/editor/desktop_editor_view.h"
#include "platform/state/provider_scope.h"
#include "platform/ui/plain_label.h"

namespace bw {

using namespace Qt::StringLiterals;

namespace {

const QString buttonStyle = u"QPushButton { color: #E2E8F0; background: rgba(255,255,255,0.06); border: none;"
                            " border-radius: 10px; padding: 10px 14px; text-align: left; font-size: 14px; }"
                            " QPushButton:hover { background: rgba(255,255,255,0.12); }"_s;

QPushButton* plainButton(const QString& text, QWidget* parent)
{
    auto* b = new QPushButton(QString(text).replace(u'&', u"&&"_s), parent);
    b->setStyleSheet(buttonStyle);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

// The rows of the folder shown, as plain buttons, until the note list takes its place.
class PlainFolderList final : public QWidget
{
public:
    PlainFolderList(const NotesListFolder& folder, NotesListActions actions, QWidget* parent)
        : QWidget(parent)
        , m_actions(std::move(actions))
    {
        setObjectName(u"notesPlainList"_s);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(24, 20, 24, 20);
        layout->setSpacing(12);
        auto* head = new QHBoxLayout;
        m_title = new platform::PlainLabel(this);
        m_title->setObjectName(u"notesFolderTitle"_s);
        m_title->setStyleSheet(u"color: white; font-size: 20px; font-weight: 700;"_s);
        head->addWidget(m_title, 1);
        auto* ai = plainButton(u"AI 生成"_s, this);
        ai->setObjectName(u"notesAiGenerate"_s);
        connect(ai, &QPushButton::clicked, this, [this] { m_actions.aiGenerate(); });
        auto* create = plainButton(u"新建笔记"_s, this);
        create->setObjectName(u"notesCreateNote"_s);
        connect(create, &QPushButton::clicked, this, [this] { m_actions.createNote(); });
        head->addWidget(ai);
        head->addWidget(create);
        layout->addLayout(head);
        auto* scroll = new QScrollArea(this);
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setStyleSheet(u"QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"_s);
        m_rows = new QWidget;
        m_rowsLayout = new QVBoxLayout(m_rows);
        m_rowsLayout->setContentsMargins(0, 0, 0, 0);
        m_rowsLayout->setSpacing(8);
        scroll->setWidget(m_rows);
        layout->addWidget(scroll, 1);
        QMetaObject::invokeMethod(
            this, [this, folder] { setFolder(folder); }, Qt::QueuedConnection);
    }

    void setFolder(const NotesListFolder& folder)
    {
        m_title->setText(folder.folderName);
        delete m_watch;
        m_watch = new QObject(this);
        m_folderId = folder.folderId;
        platform::ProviderScope& scope = platform::ProviderScope::of(this);
        scope.watch(folderListProvider(m_folderId), m_watch, [this] { showRows(); });
        showRows();
    }

private:
    void showRows()
    {
        while (QLayoutItem* item = m_rowsLayout->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        const FolderListState& rows = platform::ProviderScope::of(this).read(folderListProvider(m_folderId)).state();
        auto note = [this](const QString& text) {
            auto* label = new platform::PlainLabel(text, m_rows);
            label->setStyleSheet(u"color: #94A3B8; font-size: 14px;"_s);
            m_rowsLayout->addWidget(label);
        };
        if (rows.isLoading())
            note(u"加载中…"_s);
        else if (rows.hasError())
            note(u"加载失败"_s);
        else if (rows.value->isEmpty())
            note(u"这里还没有内容"_s);
        for (const FolderPlanTaskVo& row : rows.value.value_or(QList<FolderPlanTaskVo>{})) {
            const bool isFolder = row.type == ContentType::folder;
            auto* b = plainButton((isFolder ? u"▸  "_s : u"•  "_s) + row.title, m_rows);
            b->setProperty("itemId", row.id.value_or(QString()));
            connect(b, &QPushButton::clicked, this,
                    [this, isFolder, id = row.id.value_or(QString()), name = row.title] {
                        if (isFolder)
                            m_actions.openFolder(id, name);
                        else
                            m_actions.openNote(id);
                    });
            m_rowsLayout->addWidget(b);
        }
        m_rowsLayout->addStretch(1);
    }

    NotesListActions m_actions;
    platform::PlainLabel* m_title;
    QWidget* m_rows;
    QVBoxLayout* m_rowsLayout;
    QPointer<QObject> m_watch;
    std::optional<QString> m_folderId;
};

// Stands in for the folder tree: an empty panel of the tree's width.
QWidget* emptyTree(QWidget* parent)
{
    auto* w = new QWidget(parent);
    w->setObjectName(u"notesTreeSlot"_s);
    return w;
}

} // namespace

NotesPageParts notesPageParts()
{
    NotesPageParts parts;
    parts.makeTree = [](std::optional<QString>, NotesTreeActions, QWidget* parent) { return emptyTree(parent); };
    parts.setTreeFolder = [](QWidget*, std::optional<QString>) {};
    parts.treeWidth = [](int windowWidth) { return windowWidth >= 1280 ? 300 : 250; };
    parts.makeList = [](const NotesListFolder& folder, NotesListActions actions, QWidget* parent) -> QWidget* {
        return new PlainFolderList(folder, std::move(actions), parent);
    };
    parts.setListFolder = [](QWidget* list, const NotesListFolder& folder) {
        static_cast<PlainFolderList*>(list)->setFolder(folder);
    };
    parts.makeEditor = [](NotesEditorArgs args, QWidget* parent) -> QWidget* {
        return new DesktopEditorView(std::move(args.folderId), std::move(args.noteId), args.noteType,
                                     std::move(args.onClose), std::move(args.crumbNames), parent);
    };
    parts.chooseNoteType = &NoteTypeDialog::show;
    parts.openAiGenerate = [](QWidget* anchor, std::function<void()> onOpenSettings, std::optional<QString> folderId,
                              int level) {
        AiGenerateDialog::show(anchor, std::move(onOpenSettings), folderId, level);
    };
    return parts;
}

} // namespace bw
