#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include "app/features/notes/domain/folder.h"
#include "app/features/notes/domain/note_card.h"
#include "app/features/notes/presentation/editor/editor_card_kinds.h"
#include "app/features/review/domain/review_plan.h"
#include "app/shared/card_markdown/card_markdown.h"
#include "app/shared/editor/editor_state.h"
#include "platform/json/json.h"

namespace bw {

// The note the editor holds, without its widgets: the cards with their
// editing states, texts and extras, the active card, the chosen plan, the
// base (the note's row and cards as they are stored here) and the other
// device's version while the user decides about it.
class EditorNoteModel final : public QObject
{
    Q_OBJECT
public:
    // A card's text as a save took it, with the edits seen by then.
    struct Written
    {
        QString text;
        int revision = 0;
    };
    using WrittenCards = std::map<QString, Written>; // by card id
    struct OtherVersion
    {
        Folder row;
        QList<NoteCard> cards;
    };

    // nowMs numbers the cards not stored yet.
    EditorNoteModel(std::optional<QString> noteId, std::function<qint64()> nowMs, QObject* parent = nullptr);
    ~EditorNoteModel() override;

    // None until a new note is first stored.
    [[nodiscard]] const std::optional<QString>& noteId() const { return m_noteId; }
    void setNoteId(const QString& noteId) { m_noteId = noteId; }
    [[nodiscard]] NoteType noteType() const { return m_noteType; }
    void setNoteType(NoteType type) { m_noteType = type; }
    [[nodiscard]] const QList<NoteCard>& cards() const { return m_cards; }
    [[nodiscard]] const std::optional<QString>& activeCardId() const { return m_activeCardId; }
    void setActiveCardId(std::optional<QString> cardId) { m_activeCardId = std::move(cardId); }
    [[nodiscard]] std::optional<platform::Json> cardExtra(const QString& cardId) const;
    void setCardExtra(const QString& cardId, const platform::Json& extra) { m_cardExtras[cardId] = extra; }
    [[nodiscard]] EditorState* editorStateOf(const QString& cardId) const;
    [[nodiscard]] bool isProtectedCard(const NoteCard& card) const;

    [[nodiscard]] const std::optional<ReviewPlan>& plan() const { return m_plan; }
    [[nodiscard]] bool planChanged() const { return m_planChanged; }
    // The plan the note has (loading); a choice of the user's marks it changed.
    void setPlan(const ReviewPlan& plan) { m_plan = plan; }
    bool choosePlan(const ReviewPlan& plan);
    void setPlanStored() { m_planChanged = false; }

    // What is stored: the row and the live cards.
    [[nodiscard]] const std::optional<Folder>& baseRow() const { return m_baseRow; }
    [[nodiscard]] const QList<NoteCard>& baseCards() const { return m_baseCards; }
    void setBase(const std::optional<Folder>& row, const QList<NoteCard>& cards);
    [[nodiscard]] const std::optional<OtherVersion>& otherVersion() const { return m_otherVersion; }
    void setOtherVersion(std::optional<OtherVersion> other) { m_otherVersion = std::move(other); }
    [[nodiscard]] bool deletedElsewhere() const { return m_deletedElsewhere; }
    void setDeletedElsewhere(bool deleted) { m_deletedElsewhere = deleted; }

    // The stored note replaces what is held (editing states included); no
    // row keeps the held cards, or a new note's default ones.
    void showStored(const std::optional<Folder>& row, const QList<NoteCard>& cards);
    // A version that is not the stored one replaces what is shown; the base stays.
    void showVersion(const Folder& row, const QList<NoteCard>& cards);
    // A download beside unsaved edits: it becomes the base, and the cards
    // the user left alone follow it (changed, added, removed); the cards the
    // user edited stay as they are.
    void mergeDownloaded(const Folder& row, const QList<NoteCard>& cards);
    // The cards a new note of the held type starts with.
    void addDefaultCards();
    // The new card's id.
    QString addSupplementCard(const QString& title);
    void removeCard(const QString& cardId);

    // A card's text as it would be stored now.
    [[nodiscard]] QString writtenText(const NoteCard& card) const;
    [[nodiscard]] WrittenCards writtenCards() const;
    // The cards as a save hands them over.
    [[nodiscard]] std::vector<platform::Json> collectCardsData() const;
    [[nodiscard]] static QString firstCardTitle(const std::vector<platform::Json>& entries);
    // Every card blank and every structured part without text.
    [[nodiscard]] static bool isEmptyNote(const std::vector<platform::Json>& entries);
    // Why the cards cannot be stored as they are: one runs over the reader's
    // limit ("「答案」内容过长，超出 1 MB 上限 …", without what to do about it).
    [[nodiscard]] std::optional<QString> oversizedCardMessage(const std::vector<platform::Json>& entries) const;
    // The cards that can be stored: an over-long one as it is stored, or
    // left out when it never was.
    [[nodiscard]] std::vector<platform::Json> cardsThatFit(const std::vector<platform::Json>& entries) const;
    // The note is no longer stored here (deleted elsewhere): what is held
    // becomes a new note's, with every card new.
    void forgetStoredNote();
    // A save stored the cards: they take the stored ids and texts, and stay
    // edited where they changed since the save took them.
    void adoptStoredCards(const WrittenCards& written, const QList<NoteCard>& stored);
    // An image block (and an empty paragraph) after the block of the card's
    // caret, else after its last top-level block; false when it has none.
    bool insertImageBlock(const QString& cardId, const QString& url);
    // The footer count of the first card of a type.
    [[nodiscard]] int charCount(const QString& cardType) const;

signals:
    // The user changed a card's text.
    void edited();
    // A card's editor took a selection.
    void cardSelected(const QString& cardId);
    // A card got its stored id.
    void cardIdChanged(const QString& oldId, const QString& newId);
    // The held cards are about to be replaced (their editing states go), and were.
    void cardsAboutToReset();
    void cardsReset();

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

    void createEditorFor(const QString& cardId, const QString& text);
    [[nodiscard]] QString newCardId(QChar letter) const;

    std::optional<QString> m_noteId;
    std::function<qint64()> m_nowMs;
    NoteType m_noteType = NoteType::qa;
    QList<NoteCard> m_cards;
    std::map<QString, QString> m_cardTexts; // as stored, by card id
    std::map<QString, platform::Json> m_cardExtras;
    std::map<QString, CardParts> m_editors;
    mutable std::map<QString, CardCharacterCounter> m_counters; // by card type
    std::optional<QString> m_activeCardId;
    std::optional<ReviewPlan> m_plan;
    bool m_planChanged = false;
    std::optional<Folder> m_baseRow;
    QList<NoteCard> m_baseCards;
    std::optional<OtherVersion> m_otherVersion;
    QSet<QString> m_removedStoredIds; // stored cards the user deleted
    bool m_deletedElsewhere = false;
};

} // namespace bw
