#pragma once

#include <functional>
#include <optional>

#include <QList>
#include <QStringList>
#include <QWidget>

#include "app/features/notes/application/open_edits.h"
#include "app/features/notes/domain/folder.h"
#include "app/features/notes/domain/note_card.h"
#include "app/features/notes/presentation/editor/editor_card_column.h"
#include "app/features/notes/presentation/editor/editor_cards.h"
#include "app/features/notes/presentation/editor/editor_loader.h"
#include "app/features/notes/presentation/editor/editor_note_model.h"
#include "app/features/review/domain/review_plan.h"
#include "app/shared/card_markdown/card_markdown.h"
#include "platform/json/json.h"

class QLabel;
class QStackedWidget;

namespace bw::platform {
class ProviderScope;
}

namespace bw {

class EditorCardColumn;
class EditorDownloadFollower;
class EditorErrorScreen;
class EditorFooter;
class EditorHeader;
class EditorLoader;
class EditorSaveController;
class EditorToolbar;
class EditorWayOut;
class ElsewhereBar;

// The editor of one note: a new note of a type under a parent folder, or a
// stored note. Its cards are edited one rich-text editor each; the header
// holds the plan button and the save buttons, the footer the save status and
// counts. Ctrl+S saves, Esc leaves (asking when there are unsaved changes).
// The view composes its owners: the note model, the loader, the save
// controller, the download follower and the header, bar, card column and
// footer widgets.
class DesktopEditorView final : public QWidget
{
    Q_OBJECT
public:
    using StructuredEditorBuilder = EditorCardColumn::StructuredEditorBuilder;

    static constexpr int initTimeoutMs = EditorLoader::initTimeoutMs;
    static constexpr int planTimeoutMs = EditorLoader::planTimeoutMs;
    static constexpr int toolbarRowHeight = 46;

    // parentFolderId "" is the root; the view reaches its scope once it has a
    // parent, at the latest when the event loop next runs.
    DesktopEditorView(QString parentFolderId, std::optional<QString> noteId, std::optional<NoteType> noteType,
                      std::function<void()> onClose, QStringList crumbNames, QWidget* parent = nullptr);
    DesktopEditorView(platform::ProviderScope& scope, QString parentFolderId, std::optional<QString> noteId,
                      std::optional<NoteType> noteType, std::function<void()> onClose, QStringList crumbNames,
                      QWidget* parent = nullptr);
    ~DesktopEditorView() override;

    // Replaces the structured editors (tests); none restores the default.
    static void setStructuredEditorBuilder(StructuredEditorBuilder builder);

    [[nodiscard]] const EditorNoteModel& model() const { return *m_model; }
    [[nodiscard]] bool isLoading() const;
    [[nodiscard]] const std::optional<QString>& errorText() const;
    [[nodiscard]] std::optional<QString> currentNoteId() const { return m_model->noteId(); }
    [[nodiscard]] NoteType noteType() const { return m_model->noteType(); }
    [[nodiscard]] const QList<NoteCard>& cards() const { return m_model->cards(); }
    [[nodiscard]] const std::optional<QString>& activeCardId() const { return m_model->activeCardId(); }
    [[nodiscard]] EditorSaveStatus saveStatus() const;
    [[nodiscard]] bool isSaving() const;
    [[nodiscard]] const std::optional<ReviewPlan>& selectedPlan() const { return m_model->plan(); }
    [[nodiscard]] bool planChanged() const { return m_model->planChanged(); }
    [[nodiscard]] std::optional<platform::Json> cardExtra(const QString& cardId) const
    {
        return m_model->cardExtra(cardId);
    }
    [[nodiscard]] EditorState* editorStateOf(const QString& cardId) const { return m_model->editorStateOf(cardId); }
    [[nodiscard]] CardSection* sectionOf(const QString& cardId) const;
    [[nodiscard]] EditorToolbar* toolbar() const { return m_toolbar; }
    // The plan button's text: "复习方式" without a plan, else by plan type.
    [[nodiscard]] QString reviewModeLabel() const;
    [[nodiscard]] QString titleText() const;
    [[nodiscard]] QString countsText() const;
    // The footer count of the first card of a type.
    [[nodiscard]] int charCount(const QString& cardType) const { return m_model->charCount(cardType); }
    // What a download of this note from another device left to say: its
    // change beside unsaved edits, or its deletion; none when nothing.
    [[nodiscard]] std::optional<QString> elsewhereNotice() const;
    // The choices beside "此笔记已在其他设备修改".
    void takeOtherDevicesVersion();
    void keepOwnVersion();

    // done runs once the save is over (also when nothing was saved).
    void saveNote(std::function<void()> done = {});
    void saveAndClose();
    void closeEditor();
    // The answer to a way out that passes the editor by (see EditorWayOut);
    // the view is asked through the scope's OpenEdits.
    void leave(LeaveWay way, std::function<void(LeaveAnswer)> answer);
    void retry();
    void showPlanPicker();
    // What choosing a plan in the picker does.
    void choosePlan(const ReviewPlan& plan);
    void addSupplementCard(const QString& title);
    void deleteCard(const QString& cardId);
    void insertImage();
    void setActiveCard(const QString& cardId);

signals:
    // Loading ended (shown or failed); the save status changed; a save ended.
    void initialised();
    void saveStatusChanged(EditorSaveStatus status);
    void saveFinished();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    DesktopEditorView(platform::ProviderScope* scope, QString parentFolderId, std::optional<QString> noteId,
                      std::optional<NoteType> noteType, std::function<void()> onClose, QStringList crumbNames,
                      QWidget* parent);
    void build(platform::ProviderScope& scope);
    void buildScreens();
    void connectOwners();
    [[nodiscard]] bool isShown() const;
    [[nodiscard]] int windowWidth() const;

    void showScreen();
    void rebuildCards();
    void refreshActive();
    // The keyboard goes to the active card, unless it is elsewhere on purpose.
    void focusActiveCard();
    void refreshHeader();
    void refreshFooter();
    void refreshToolbar();
    void applyWidth();

    platform::ProviderScope* m_scope = nullptr;
    QString m_parentFolderId;
    std::optional<NoteType> m_inputType;
    std::function<void()> m_onClose;
    QStringList m_crumbNames;

    EditorNoteModel* m_model = nullptr;
    EditorLoader* m_loader = nullptr;
    EditorSaveController* m_save = nullptr;
    EditorDownloadFollower* m_follower = nullptr;
    EditorWayOut* m_wayOut = nullptr;

    QStackedWidget* m_screens = nullptr;
    QWidget* m_loadingScreen = nullptr;
    EditorErrorScreen* m_errorScreen = nullptr;
    QWidget* m_mainScreen = nullptr;
    EditorHeader* m_header = nullptr;
    ElsewhereBar* m_elsewhereBar = nullptr;
    EditorToolbar* m_toolbar = nullptr;
    AddCardMenu* m_addCardMenu = nullptr;
    EditorCardColumn* m_cardColumn = nullptr;
    EditorFooter* m_footer = nullptr;
};

} // namespace bw
