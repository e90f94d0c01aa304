#pragma once

#include <functional>
#include <map>
#include <optional>

#include <QPointer>
#include <QScrollArea>
#include <QString>

#include "platform/json/json.h"

class QHBoxLayout;
class QVBoxLayout;

namespace bw {

class CardSection;
class EditorNoteModel;

// The scrolling column of the editor's card sections, with the structured
// part's editor under its card; it follows the caret as the cards grow.
class EditorCardColumn final : public QScrollArea
{
    Q_OBJECT
public:
    // The editor of a choice, fill-in or item card's extra.
    using StructuredEditorBuilder =
        std::function<QWidget*(const QString& cardType, const std::optional<platform::Json>& extra,
                               std::function<void(const platform::Json&)> onChanged, bool dark, QWidget* parent)>;
    struct Actions
    {
        std::function<void(const QString& cardId)> deleteCard;
        std::function<void(const QString& cardId, const platform::Json& extra)> changeExtra;
    };

    EditorCardColumn(Actions actions, QWidget* parent = nullptr);
    ~EditorCardColumn() override;

    // Replaces the structured editors (tests); none restores the default.
    static void setStructuredEditorBuilder(StructuredEditorBuilder builder);

    // A section for each card of the model; each card editor reports its
    // focus to focusWatcher (its "cardId" property names the card).
    void rebuild(const EditorNoteModel& model, QObject* focusWatcher);
    // The sections go (before the editing states they show).
    void clear();
    void removeSection(const QString& cardId);
    void renameSection(const QString& oldId, const QString& newId);
    [[nodiscard]] CardSection* sectionOf(const QString& cardId) const;
    void refreshActive(const std::optional<QString>& activeCardId);
    void applyWidth(int windowWidth);

private:
    Actions m_actions;
    QVBoxLayout* m_column = nullptr;
    QHBoxLayout* m_margins = nullptr;
    std::map<QString, QPointer<CardSection>> m_sections;
};

} // namespace bw
