#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>

#include <QIcon>
#include <QList>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include "app/features/notes/domain/folder.h"
#include "app/features/notes/domain/note_card.h"
#include "app/features/notes/presentation/editor/editor_cards.h"
#include "app/features/review/domain/review_plan.h"
#include "app/shared/card_markdown/card_markdown.h"
#include "platform/json/json.h"

class QLabel;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;
class QHBoxLayout;

namespace bw::platform {
class ProviderScope;
}

namespace bw {

class AppException;
class EditorToolbar;
class Spinner;

// The editor of one note: a new note of a type under a parent folder, or a
// stored note. Its cards are edited one rich-text editor each; the header
// holds the plan button and the save buttons, the footer the save status and
// counts. Ctrl+S saves, Esc leaves (asking when there are unsaved changes).
class DesktopEditorView final : public QWidget
{
    Q_OBJECT
public:
    // The editor of a choice, fill-in or item card's extra.
    using StructuredEditorBuilder =
        std::function<QWidget*(const QString& cardType, const std::optional<platform::Json>& extra,
                               std::function<void(const platform::Json&)> onChanged, bool dark, QWidget* parent)>;

    static constexpr int initTimeoutMs = 10'000;
    static constexpr int planTimeoutMs = 5'000;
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

    [[nodiscard]] bool isLoading() const { return m_loading; }
    [[nodiscard]] const std::optional<QString>& errorText() const { return m_error; }
    [[nodiscard]] std::optional<QString> currentNoteId() const;
    [[nodiscard]] NoteType noteType() const { return m_noteType; }
    [[nodiscard]] const QList<NoteCard>& cards() const { return m_cards; }
    [[nodiscard]] const std::optional<QString>& activeCardId() const { return m_activeCardId; }
    [[nodiscard]] EditorSaveStatus saveStatus() const { return m_status; }
    [[nodiscard]] bool isSaving() const { return m_saving; }
    [[nodiscard]] const std::optional<ReviewPlan>& selectedPlan() const { return m_plan; }
    [[nodiscard]] bool planChanged() const { return m_planChanged; }
    [[nodiscard]] std::optional<platform::Json> cardExtra(const QString& cardId) const;
    [[nodiscard]] EditorState* editorStateOf(const QString& cardId) const;
    [[nodiscard]] CardSection* sectionOf(const QString& cardId) const;
    [[nodiscard]] EditorToolbar* toolbar() const { return m_toolbar; }
    // The plan button's text: "复习方式" without a plan, else by plan type.
    [[nodiscard]] QString reviewModeLabel() const;
    [[nodiscard]] QString titleText() const;
    [[nodiscard]] QString countsText() const;
    // The footer count of the first card of a type.
    [[nodiscard]] int charCount(const QString& cardType) const;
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
    // Stores what was typed before the editor is left by a way that does not
    // ask (a sign-out, a refused sign-in, the window's close). kept is false
    // when it could not be stored: the edits stay and the toast says why.
    // Nothing unsaved, or a note the save refuses as empty, is kept at once.
    void keepEdits(std::function<void(bool kept)> done);
    // keepEdits of every editor under root; done once each has answered.
    static void keepOpenEdits(QWidget* root, std::function<void(bool kept)> done);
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
    struct CardParts
    {
        std::unique_ptr<EditorState> state;
        bool touched = false; // saw a transaction since it was read from storage
        int revision = 0;     // transactions seen
        // The card text last written and the revision it was written at:
        // a save and the counts read it several times between keystrokes.
        mutable std::optional<std::pair<int, QString>> written;
        mutable CardTextWriter writer; // keeps the blocks a keystroke leaves alone
    };
    struct SaveTicket;

    DesktopEditorView(platform::ProviderScope* scope, QString parentFolderId, std::optional<QString> noteId,
                      std::optional<NoteType> noteType, std::function<void()> onClose, QStringList crumbNames,
                      QWidget* parent);
    void build(platform::ProviderScope& scope);
    void initialise();
    void finishInit(quint64 generation, const std::optional<QString>& error);
    void loadReviewPlan(quint64 generation, std::function<void()> done,
                        std::function<void(const AppException&)> failed);
    void loadExistingNote(quint64 generation, const QString& noteId, std::function<void()> done,
                          std::function<void(const AppException&)> failed);
    void showLoadedNote(const std::optional<Folder>& row, const QList<NoteCard>& cards);
    void addDefaultCards();
    void createEditorFor(const QString& cardId, const QString& text);
    void disposeEditors();
    void markDirty();
    void setStatus(EditorSaveStatus status);
    [[nodiscard]] QString writtenText(const NoteCard& card) const;
    [[nodiscard]] std::vector<platform::Json> collectCardsData() const;
    [[nodiscard]] QString firstCardTitle(const std::vector<platform::Json>& entries) const;
    // Every card blank and every structured part without text.
    [[nodiscard]] static bool isEmptyNote(const std::vector<platform::Json>& entries);
    // Typed since the last save that stored it, or a save that failed.
    [[nodiscard]] bool holdsUnsavedEdits() const;
    // Why the cards cannot be stored as they are: one runs over the reader's limit.
    [[nodiscard]] std::optional<QString> oversizedCardMessage(const std::vector<platform::Json>& entries) const;
    void onSaved(const std::shared_ptr<SaveTicket>& ticket, const QString& noteId);
    void endSave(const std::shared_ptr<SaveTicket>& ticket, const std::optional<QString>& error);
    void adoptStoredCards(const std::shared_ptr<SaveTicket>& ticket, const QList<NoteCard>& stored);
    [[nodiscard]] QString newCardId(QChar letter) const;
    [[nodiscard]] bool isProtectedCard(const NoteCard& card) const;
    [[nodiscard]] QString currentUserId() const;
    [[nodiscard]] int windowWidth() const;

    // Following a download of the open note from another device.
    void buildElsewhereBar(QVBoxLayout* main);
    void watchDownloads(platform::ProviderScope& scope);
    void followDownload();
    void showDownloadedNote(const std::optional<Folder>& row, const QList<NoteCard>& cards);
    void showElsewhereNotice(const std::optional<QString>& notice, bool offersChoice);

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
    std::optional<QString> m_inputNoteId;
    std::optional<NoteType> m_inputType;
    std::function<void()> m_onClose;
    QStringList m_crumbNames;

    bool m_loading = true;
    std::optional<QString> m_error;
    std::optional<QString> m_savedNoteId;
    std::optional<Folder> m_loadedNote;
    NoteType m_noteType = NoteType::qa;
    QList<NoteCard> m_cards;
    QList<NoteCard> m_loadedCards;
    std::map<QString, QString> m_cardTexts;
    std::map<QString, platform::Json> m_cardExtras;
    std::map<QString, CardParts> m_editors;
    mutable std::map<QString, CardCharacterCounter> m_counters; // by card type
    std::optional<QString> m_activeCardId;
    bool m_saving = false;
    bool m_changedDuringSave = false;
    bool m_saveRefused = false; // the last save was stopped before storing anything
    EditorSaveStatus m_status = EditorSaveStatus::saved;
    std::optional<ReviewPlan> m_plan;
    bool m_planChanged = false;
    quint64 m_initGeneration = 0;
    bool m_initStarted = false;
    std::shared_ptr<SaveTicket> m_runningSave;
    // The other device's version, held while the user decides about it.
    std::optional<std::pair<Folder, QList<NoteCard>>> m_otherVersion;
    bool m_deletedElsewhere = false;
    bool m_savedHere = false;         // a save of this editor has stored the note
    bool m_replacedElsewhere = false; // a download then replaced what it had stored
    quint64 m_downloadTicket = 0;

    QStackedWidget* m_screens = nullptr;
    QWidget* m_loadingScreen = nullptr;
    QWidget* m_errorScreen = nullptr;
    QLabel* m_errorLabel = nullptr;
    QWidget* m_mainScreen = nullptr;
    QHBoxLayout* m_headerLayout = nullptr;
    QLabel* m_crumbLabel = nullptr;
    QLabel* m_titleLabel = nullptr;
    QPushButton* m_planButton = nullptr;
    SaveStatusIndicator* m_headerStatus = nullptr;
    QPushButton* m_saveButton = nullptr;
    QIcon m_saveIcon; // drawn once: the header is refreshed several times a save
    QPushButton* m_doneButton = nullptr;
    EditorToolbar* m_toolbar = nullptr;
    AddCardMenu* m_addCardMenu = nullptr;
    QScrollArea* m_cardScroll = nullptr;
    QVBoxLayout* m_cardColumn = nullptr;
    QHBoxLayout* m_cardMargins = nullptr;
    std::map<QString, QPointer<CardSection>> m_sections;
    SaveStatusIndicator* m_footerStatus = nullptr;
    QLabel* m_countsLabel = nullptr;
    QWidget* m_keyHints = nullptr;
    QWidget* m_elsewhereBar = nullptr;
    QLabel* m_elsewhereText = nullptr;
    QWidget* m_elsewhereChoice = nullptr;
};

} // namespace bw
