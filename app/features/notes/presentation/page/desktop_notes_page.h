#pragma once

#include <functional>
#include <optional>

#include <QPointer>
#include <QWidget>

#include "app/features/notes/presentation/page/desktop_notes_page_state.h"
#include "app/features/notes/presentation/page/notes_page_parts.h"

class QHBoxLayout;

namespace bw::platform {
class ProviderScope;
}

namespace bw {

// The notes tab: the folder tree (from a window 1024 wide) beside the note
// list of the folder shown, or the note editor alone. The tree and the list
// follow the folder shown; the editor replaces both, and a narrow window
// the tree, so they start afresh when they come back.
class DesktopNotesPage final : public QWidget
{
    Q_OBJECT
public:
    static constexpr int treeBreakpoint = 1024;

    // parts replaces the pieces (tests).
    DesktopNotesPage(platform::ProviderScope& scope, std::function<void(std::function<void()>)> onRegisterCreateNote,
                     std::function<void()> onOpenSettings, std::function<void(bool)> onEditingChanged,
                     QWidget* parent = nullptr, std::optional<NotesPageParts> parts = std::nullopt);
    // As the shell builds its pages: the page reaches its scope once it has
    // a parent, at the latest when the event loop next runs.
    DesktopNotesPage(std::function<void(std::function<void()>)> onRegisterCreateNote,
                     std::function<void()> onOpenSettings, std::function<void(bool)> onEditingChanged,
                     QWidget* parent = nullptr, std::optional<NotesPageParts> parts = std::nullopt);

    [[nodiscard]] DesktopNotesPageState& state() const { return *m_state; }
    [[nodiscard]] QWidget* tree() const { return m_tree; }
    [[nodiscard]] QWidget* list() const { return m_list; }
    [[nodiscard]] QWidget* editor() const { return m_editor; }
    // The tree is part of the page's row now.
    [[nodiscard]] bool isTreeShown() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void build(platform::ProviderScope& scope, std::optional<NotesPageParts> parts);
    void rebuild();
    void layoutBrowser();
    void closeEditorView();
    void makeList();
    static void dropPart(QPointer<QWidget>& part);
    [[nodiscard]] int windowWidth() const;
    [[nodiscard]] NotesListFolder listFolder() const;

    std::function<void(std::function<void()>)> m_onRegisterCreateNote;
    std::function<void()> m_onOpenSettings;
    std::function<void(bool)> m_onEditingChanged;
    NotesPageParts m_parts;
    DesktopNotesPageState* m_state = nullptr;
    QWidget* m_browser = nullptr;
    QHBoxLayout* m_row = nullptr;
    QPointer<QWidget> m_tree;
    QPointer<QWidget> m_list;
    QPointer<QWidget> m_editor;
    QPointer<QWidget> m_watchedWindow;
    std::optional<QString> m_treeFolder;
    NotesListFolder m_listFolder;
};

} // namespace bw
