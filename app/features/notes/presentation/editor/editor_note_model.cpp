/*
 * Holds the open note as an ordered list of cards, with each card's editor, stored text and extra
 * kept in maps under the card's id. An entry in m_cardTexts marks a card as stored; the base row
 * and cards are the note as last known in storage. Edits mark a card's editor touched and raise
 * its revision, and a save collects the texts from there. adoptStoredCards then moves the parts to
 * the ids storage gave, and mergeDownloaded brings in another device's change around the edits.
 * Both rely on touched and on m_cardTexts to tell the user's work from stored text.
 */
#include "app/features/notes/presentation/editor/editor_note_model.h"

#include <algorithm>

#include <QHash>
#include <QTextBlock>

#include <nlohmann/json.hpp>

#include "app/features/notes/domain/note_text_resolvers.h"
#include "app/shared/card_extra/card_extra.h"

namespace bw {

using namespace Qt::StringLiterals;
using platform::Json;

namespace {

// How far a card text runs over the reader's limit, as the user reads it.
QString excessText(qsizetype bytes)
{
    // Below 1024 bytes the exact number is shown. Above, tenths of a KB are rounded up in whole
    // numbers: 1500 bytes over give (15000 + 1023) / 1024 = 15, shown as 1.5 KB.
    const qsizetype over = bytes - maxCardTextBytes;
    if (over < 1024)
        return u"%1 字节"_s.arg(over);
    // Rounded up, so that deleting what it says is enough.
    return u"%1 KB"_s.arg(QString::number(static_cast<double>((over * 10 + 1023) / 1024) / 10, 'f', 1));
}

} // namespace

EditorNoteModel::EditorNoteModel(std::optional<QString> noteId, std::function<qint64()> nowMs, QObject* parent)
    : QObject(parent)
    , m_nowMs(std::move(nowMs))
{
    // An empty id counts as none, so the note is treated as new.
    if (noteId && !noteId->isEmpty())
        m_noteId = std::move(noteId);
}

EditorNoteModel::~EditorNoteModel() = default;

std::optional<Json> EditorNoteModel::cardExtra(const QString& cardId) const
{
    const auto it = m_cardExtras.find(cardId);
    if (it == m_cardExtras.end())
        return std::nullopt;
    return it->second;
}

// The state belongs to m_editors. The pointer ends with the card's removal or a reset, so it must
// not be kept past cardsAboutToReset.
EditorState* EditorNoteModel::editorStateOf(const QString& cardId) const
{
    const auto it = m_editors.find(cardId);
    return it == m_editors.end() ? nullptr : it->second.state.get();
}

bool EditorNoteModel::isProtectedCard(const NoteCard& card) const
{
    return mainCardTypes(m_noteType).contains(card.cardType);
}

// Plans are compared by id alone. Choosing the current one again returns false and leaves
// m_planChanged as it was.
bool EditorNoteModel::choosePlan(const ReviewPlan& plan)
{
    if (m_plan && m_plan->id == plan.id)
        return false;
    m_plan = plan;
    m_planChanged = true;
    return true;
}

// Without a row the former base row stays and only the cards are replaced.
void EditorNoteModel::setBase(const std::optional<Folder>& row, const QList<NoteCard>& cards)
{
    if (row)
        m_baseRow = row;
    m_baseCards = cards;
}

void EditorNoteModel::showStored(const std::optional<Folder>& row, const QList<NoteCard>& cards)
{
    if (!row) {
        // A retry of a new note comes here again; cards already made are kept, not doubled.
        if (m_cards.isEmpty())
            addDefaultCards();
        emit cardsReset();
        return;
    }
    // Sent while the old editor states still exist: the clearing below destroys them, so whoever
    // holds one has to let go of it now.
    emit cardsAboutToReset();
    m_baseRow = row;
    // Has to come before addDefaultCards, which chooses the cards by this type.
    m_noteType = row->noteType;
    m_editors.clear();
    m_cards.clear();
    m_cardTexts.clear();
    m_cardExtras.clear();
    m_baseCards = cards;
    if (cards.isEmpty()) {
        addDefaultCards();
    } else {
        m_cards = cards;
        for (const NoteCard& card : cards) {
            const QString id = card.id.value_or(QString());
            m_cardTexts[id] = card.answer;
            if (card.extra)
                m_cardExtras[id] = *card.extra;
            createEditorFor(id, card.answer);
        }
        m_activeCardId = m_cards.front().id.value_or(QString());
    }
    emit cardsReset();
}

// Shows a version that is not what storage holds. showStored would make it the base, so the base
// is copied first and put back. The cards are untouched and m_cardTexts holds the shown version's
// texts, so a save writes exactly those.
void EditorNoteModel::showVersion(const Folder& row, const QList<NoteCard>& cards)
{
    const std::optional<Folder> baseRow = m_baseRow;
    const QList<NoteCard> baseCards = m_baseCards;
    showStored(row, cards);
    m_baseRow = baseRow;
    m_baseCards = baseCards;
}

// Merges card by card. New and touched cards stay as they are, untouched stored ones take the
// downloaded version or go when it lacks them, and unknown downloaded ones are added at the end.
// With A touched, B untouched and C new, a download of A, B and D gives the user's A, the
// downloaded B, then C and D. The base is replaced even if nothing on screen changes.
void EditorNoteModel::mergeDownloaded(const Folder& row, const QList<NoteCard>& cards)
{
    m_baseRow = row;
    m_baseCards = cards;
    QHash<QString, NoteCard> downloaded;
    for (const NoteCard& card : cards)
        if (card.id)
            downloaded.insert(*card.id, card);
    const auto touched = [this](const QString& id) {
        const auto parts = m_editors.find(id);
        return parts != m_editors.end() && parts->second.touched;
    };
    QList<NoteCard> merged;
    QSet<QString> held;
    bool changed = false;
    for (const NoteCard& card : m_cards) {
        const QString id = card.id.value_or(QString());
        held.insert(id);
        // A card without a stored text was made here; its absence from the download does not mean
        // that it was removed there.
        const bool stored = m_cardTexts.contains(id);
        if (!stored || touched(id)) {
            merged.append(card);
            continue;
        }
        const auto there = downloaded.constFind(id);
        if (there == downloaded.constEnd()) {
            changed = true; // removed there, untouched here
            continue;
        }
        merged.append(*there);
        changed = changed || there->answer != m_cardTexts[id]
            || NoteCard::extraText(there->extra) != NoteCard::extraText(card.extra) || there->title != card.title;
    }
    for (const NoteCard& card : cards) {
        const QString id = card.id.value_or(QString());
        // A card the user removed here is still in the download until a save stores the removal;
        // it must not come back.
        if (!held.contains(id) && !m_removedStoredIds.contains(id)) {
            merged.append(card);
            changed = true;
        }
    }
    // No reset is sent, so the views keep their editor states.
    if (!changed)
        return;
    emit cardsAboutToReset();
    for (NoteCard& card : merged) {
        const QString id = card.id.value_or(QString());
        if (!downloaded.contains(id) || touched(id))
            continue;
        // Untouched: it shows and keeps the downloaded text.
        const NoteCard& there = downloaded[id];
        m_editors.erase(id);
        m_cardTexts[id] = there.answer;
        if (there.extra)
            m_cardExtras[id] = *there.extra;
        else
            m_cardExtras.erase(id);
        createEditorFor(id, there.answer);
    }
    // Compares the old list with the merged one, so m_cards may be replaced only after this loop.
    for (const NoteCard& card : m_cards) {
        const QString id = card.id.value_or(QString());
        if (std::none_of(merged.cbegin(), merged.cend(), [&id](const NoteCard& c) { return c.id == id; })) {
            m_editors.erase(id);
            m_cardTexts.erase(id);
            m_cardExtras.erase(id);
        }
    }
    m_cards = merged;
    if (m_activeCardId
        && std::none_of(m_cards.cbegin(), m_cards.cend(), [this](const NoteCard& c) { return c.id == m_activeCardId; }))
        m_activeCardId = m_cards.isEmpty() ? std::nullopt : m_cards.front().id;
    emit cardsReset();
}

// The id serves until storage gives one. At clock value 5000 two supplement cards get temp_s_5000
// and temp_s_5000_2. Only m_editors is searched, so a card needs its editor before the next id is
// asked for.
QString EditorNoteModel::newCardId(QChar letter) const
{
    const QString base = u"temp_"_s + letter + u'_' + QString::number(m_nowMs ? m_nowMs() : 0);
    QString id = base;
    // Two cards made in the same millisecond must not share a registry entry.
    for (int n = 2; m_editors.contains(id); ++n)
        id = base + u'_' + QString::number(n);
    return id;
}

// The cards get no entry in m_cardTexts and so count as new. They are appended, so callers see to
// it that m_cards is empty.
void EditorNoteModel::addDefaultCards()
{
    auto add = [this](const QString& type, const QString& title, QChar letter, const std::optional<Json>& extra) {
        NoteCard card;
        card.id = newCardId(letter);
        card.cardType = type;
        card.title = title;
        card.version = 1;
        m_cards.append(card);
        if (extra)
            m_cardExtras[*card.id] = *extra;
        createEditorFor(*card.id, QString());
    };
    switch (m_noteType) {
    case NoteType::qa:
        add(u"question"_s, u"问题"_s, u'q', std::nullopt);
        add(u"answer"_s, u"答案"_s, u'a', std::nullopt);
        break;
    case NoteType::choice:
        add(u"choice"_s, u"题目"_s, u'c', defaultCardExtra(u"choice"_s));
        break;
    case NoteType::fillBlank:
        add(u"fill_blank"_s, u"题目"_s, u'f', defaultCardExtra(u"fill_blank"_s));
        break;
    case NoteType::item:
        add(u"item"_s, u"背诵内容"_s, u'i', defaultCardExtra(u"item"_s));
        break;
    }
    // Relies on the switch having added at least one card for the note's type.
    m_activeCardId = m_cards.front().id;
}

// Makes the new card active but emits nothing; the caller shows it by the returned id.
QString EditorNoteModel::addSupplementCard(const QString& title)
{
    NoteCard card;
    card.id = newCardId(u's');
    card.cardType = u"supplement"_s;
    card.title = title;
    card.version = 1;
    m_cards.append(card);
    createEditorFor(*card.id, QString());
    m_activeCardId = card.id;
    return *card.id;
}

void EditorNoteModel::removeCard(const QString& cardId)
{
    m_cards.removeIf([&cardId](const NoteCard& c) { return c.id.value_or(QString()) == cardId; });
    // Only a stored card has an entry here. Its id is remembered for mergeDownloaded; a card never
    // stored cannot return by a download.
    if (m_cardTexts.erase(cardId) > 0)
        m_removedStoredIds.insert(cardId);
    m_editors.erase(cardId);
    if (m_activeCardId == cardId)
        m_activeCardId = m_cards.isEmpty() ? std::nullopt : m_cards.front().id;
}

// Gives the card a fresh, untouched editor in place of one it had. Blank text becomes one empty
// paragraph. Text that cannot be parsed is replaced on screen by a read-only notice, while the
// text itself stays in m_cardTexts, from where writtenText takes it.
void EditorNoteModel::createEditorFor(const QString& cardId, const QString& text)
{
    CardDocument document;
    bool readable = true;
    if (text.trimmed().isEmpty()) {
        document.blocks.push_back(paragraphBlock());
    } else {
        try {
            document = markdownToCompatibleDocument(text);
        } catch (const CardMarkdownError&) {
            // Not editable, so the card is never touched and saving keeps its stored text.
            readable = false;
            document.blocks.push_back(paragraphBlock(
                exceedsCardTextLimit(text) ? u"此卡片内容超过 1 MB，无法在编辑器中打开；保存时保留原内容。"_s
                                           : u"此卡片内容无法在编辑器中打开；保存时保留原内容。"_s));
        }
    }
    // The state is filled and its editability set before the signals are connected, so opening a
    // card neither marks it touched nor emits edited.
    CardParts parts;
    parts.state = std::make_unique<EditorState>(document);
    EditorState* state = parts.state.get();
    state->setEditable(readable);
    // Looked up by the state: a card's id changes when it is first stored.
    connect(state, &EditorState::transactionApplied, this, [this, state] {
        for (auto& [id, card] : m_editors) {
            if (card.state.get() == state) {
                card.touched = true;
                ++card.revision;
            }
        }
        emit edited();
    });
    connect(state, &EditorState::selectionChanged, this, [this, state] {
        // Losing the selection says nothing about which card is active.
        if (!state->selection())
            return;
        for (const auto& [id, card] : m_editors) {
            if (card.state.get() == state && m_activeCardId != id) {
                // Only announces the card; m_activeCardId is not set here. Returning at once keeps
                // the loop from going on over a map that a listener may have changed.
                emit cardSelected(id);
                return;
            }
        }
    });
    m_editors[cardId] = std::move(parts);
}

// The text a save would store for the card. Without an editor it is the stored text or nothing; a
// new card is written from its editor even when untouched.
QString EditorNoteModel::writtenText(const NoteCard& card) const
{
    const QString id = card.id.value_or(QString());
    const auto parts = m_editors.find(id);
    const auto stored = m_cardTexts.find(id);
    if (parts == m_editors.end())
        return stored == m_cardTexts.end() ? QString() : stored->second;
    // An untouched stored card keeps its text to the byte.
    const CardParts& edited = parts->second;
    if (!edited.touched && stored != m_cardTexts.end())
        return stored->second;
    // Writing a document is repeated only after an edit: a text written at revision 3 serves until
    // the revision is 4.
    if (!edited.written || edited.written->first != edited.revision)
        edited.written.emplace(edited.revision, edited.writer.write(edited.state->document()));
    return edited.written->second;
}

// Takes each text together with its revision, so that adoptStoredCards can later tell which cards
// were edited while the save ran.
EditorNoteModel::WrittenCards EditorNoteModel::writtenCards() const
{
    WrittenCards written;
    for (const NoteCard& card : m_cards) {
        const QString id = card.id.value_or(QString());
        const auto parts = m_editors.find(id);
        written[id] = {writtenText(card), parts == m_editors.end() ? 0 : parts->second.revision};
    }
    return written;
}

// One entry for each card, in the order of m_cards. oversizedCardMessage and cardsThatFit pair
// entries with cards by index, so cards must not be added, removed or reordered in between.
std::vector<Json> EditorNoteModel::collectCardsData() const
{
    std::vector<Json> entries;
    for (const NoteCard& card : m_cards) {
        Json entry = Json::object();
        entry["id"] = platform::jsonText(card.id.value_or(QString()));
        entry["cardType"] = platform::jsonText(card.cardType);
        entry["title"] = platform::jsonText(card.title);
        entry["answer"] = platform::jsonText(writtenText(card));
        const auto extra = m_cardExtras.find(card.id.value_or(QString()));
        entry["extra"] = extra == m_cardExtras.end() ? Json(nullptr) : extra->second;
        entries.push_back(std::move(entry));
    }
    return entries;
}

// The first card whose text yields a title names the note, which need not be the first card.
QString EditorNoteModel::firstCardTitle(const std::vector<Json>& entries)
{
    for (const Json& entry : entries)
        if (const std::optional<QString> title = NoteTitleResolver::fromMarkdown(platform::textOf(entry["answer"])))
            return *title;
    return u"无标题笔记"_s;
}

bool EditorNoteModel::isEmptyNote(const std::vector<Json>& entries)
{
    // An untouched editor writes the empty-paragraph marker, which is not
    // white space: such a note holds nothing the user wrote.
    return std::all_of(entries.begin(), entries.end(), [](const Json& e) {
        // A card with a blank answer still counts as written when its extra holds text. A list
        // without entries is empty too.
        const std::optional<Json> extra = e["extra"].is_null() ? std::nullopt : std::optional<Json>(e["extra"]);
        return isBlankCardText(platform::textOf(e["answer"]))
            && !cardExtraHasText(platform::textOf(e["cardType"]), extra);
    });
}

// Names the first card whose new text is too long, or none when the note can be saved as it is.
std::optional<QString> EditorNoteModel::oversizedCardMessage(const std::vector<Json>& entries) const
{
    for (size_t i = 0; i < entries.size() && i < static_cast<size_t>(m_cards.size()); ++i) {
        const QString text = platform::textOf(entries[i]["answer"]);
        if (!exceedsCardTextLimit(text))
            continue;
        // A stored card the editor could not open is stored again as it was.
        const NoteCard& card = m_cards.at(static_cast<qsizetype>(i));
        const auto stored = m_cardTexts.find(card.id.value_or(QString()));
        if (stored != m_cardTexts.end() && stored->second == text)
            continue;
        return u"「%1」内容过长，超出 1 MB 上限 %2"_s.arg(
            CardVisualStyle::labelOf(card.cardType, card.title.value_or(QString())), excessText(cardTextBytes(text)));
    }
    return std::nullopt;
}

// The result may be shorter than m_cards, so its indexes no longer match the cards.
std::vector<Json> EditorNoteModel::cardsThatFit(const std::vector<Json>& entries) const
{
    std::vector<Json> fitting;
    for (size_t i = 0; i < entries.size() && i < static_cast<size_t>(m_cards.size()); ++i) {
        if (!exceedsCardTextLimit(platform::textOf(entries[i]["answer"]))) {
            fitting.push_back(entries[i]);
            continue;
        }
        // The over-long card keeps what is stored of it; a new one is left out.
        const auto stored = m_cardTexts.find(m_cards.at(static_cast<qsizetype>(i)).id.value_or(QString()));
        if (stored == m_cardTexts.end())
            continue;
        // Only the answer goes back to the stored text; title and extra stay as collected.
        Json kept = entries[i];
        kept["answer"] = platform::jsonText(stored->second);
        fitting.push_back(std::move(kept));
    }
    return fitting;
}

// The cards and their editors stay on screen. Without a note id and stored texts they count as a
// new note's cards.
void EditorNoteModel::forgetStoredNote()
{
    m_noteId.reset();
    m_baseRow.reset();
    m_baseCards.clear();
    m_cardTexts.clear();
    m_otherVersion.reset();
    m_deletedElsewhere = false;
}

// Pairs the cards of a finished save with their stored rows by type and written text, since
// storage may have given new ids. A card that finds no row keeps its id and its touched mark.
void EditorNoteModel::adoptStoredCards(const WrittenCards& written, const QList<NoteCard>& stored)
{
    m_baseCards = stored;
    QList<NoteCard> unmatched = stored;
    for (NoteCard& card : m_cards) {
        const QString oldId = card.id.value_or(QString());
        const auto saved = written.find(oldId);
        if (saved == written.end())
            continue; // added while the save ran
        const auto match = std::find_if(unmatched.begin(), unmatched.end(), [&](const NoteCard& s) {
            return s.id && s.cardType == card.cardType && s.answer == saved->second.text;
        });
        if (match == unmatched.end())
            continue;
        const NoteCard storedCard = *match;
        // Each row is used once: of two supplements with the same text, the first takes the first
        // row and the second the next.
        unmatched.erase(match);
        const QString newId = *storedCard.id;
        if (newId != oldId) {
            // The parts move to the new key instead of being rebuilt, so the editor state a view
            // holds stays the same object.
            if (auto parts = m_editors.extract(oldId); !parts.empty()) {
                parts.key() = newId;
                m_editors.insert(std::move(parts));
            }
            if (auto extra = m_cardExtras.extract(oldId); !extra.empty()) {
                extra.key() = newId;
                m_cardExtras.insert(std::move(extra));
            }
            m_cardTexts.erase(oldId);
            if (m_activeCardId == oldId)
                m_activeCardId = newId;
            // Sent once editor, extra and active card are under the new id.
            emit cardIdChanged(oldId, newId);
        }
        // For a save written at revision 4, a card still at 4 becomes untouched, while one now at
        // 5 stays touched and keeps its newer edits for the next save.
        m_cardTexts[newId] = storedCard.answer;
        // Untouched since the save: the stored text is what it holds.
        if (auto parts = m_editors.find(newId); parts != m_editors.end())
            parts->second.touched = parts->second.revision != saved->second.revision;
        card = storedCard;
    }
}

// Puts the image and an empty paragraph after the block where the selection starts, or after the
// last top-level block when there is no selection. False means that nothing was inserted.
bool EditorNoteModel::insertImageBlock(const QString& cardId, const QString& url)
{
    EditorState* state = editorStateOf(cardId);
    if (!state || !state->hasBlocks())
        return false;
    std::optional<int> anchor;
    if (const auto& selection = state->selection()) {
        const QTextBlock block = state->textDocument()->findBlock(selection->start());
        if (block.isValid())
            anchor = block.blockNumber();
    }
    if (!anchor) {
        // Searched from the end, so that the image does not land inside a nested block: with
        // depths 0, 0, 1 the anchor is block 1.
        for (int n = state->textDocument()->blockCount() - 1; n >= 0; --n) {
            if (state->blockDepthAt(n) == 0) {
                anchor = n;
                break;
            }
        }
    }
    if (!anchor)
        return false;
    state->insertNodesAfter(*anchor, {imageBlock(url), paragraphBlock()}, 1);
    return true;
}

// Counts the first card of the type only, so further supplements are left out. The text is the one
// a save would write, and each type has its own counter.
int EditorNoteModel::charCount(const QString& cardType) const
{
    const auto it = std::find_if(m_cards.cbegin(), m_cards.cend(),
                                 [&cardType](const NoteCard& c) { return c.cardType == cardType; });
    if (it == m_cards.cend())
        return 0;
    return m_counters[cardType].count(writtenText(*it));
}

} // namespace bw
