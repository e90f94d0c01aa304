#pragma once

#include <optional>

#include <QList>
#include <QString>

#include "app/features/ai/domain/generated_item.h"

namespace bw {

enum class AiStatus { analyzing, success, error };

// The display form of one generated item.
struct QaPair
{
    QString id;
    QString question;
    QString answer;
    QString difficulty = QStringLiteral("medium");
    bool selected = true;

    [[nodiscard]] static QaPair fromItem(const GeneratedItem& item);
    bool operator==(const QaPair&) const = default;
};

// A file of a batch that gave no notes, and why (the failure's text).
struct AiFailedFile
{
    QString fileName;
    QString reason;

    bool operator==(const AiFailedFile&) const = default;
};

// One run, as the generation dialog follows it.
struct AiTaskState
{
    QString id;
    QString folderId;
    QString title;
    QString source;
    QString inputType;
    QString noteType;
    AiStatus status = AiStatus::analyzing;
    int progress = 0;
    QString message;
    QList<QaPair> qaPairs;
    QList<GeneratedItem> generatedItems;
    std::optional<QString> errorMessage;
    bool viewed = false;
    bool errorIsConfig = false;
    bool errorIsInput = false;       // every file failed for its own content: other files are the way on
    QList<AiFailedFile> failedFiles; // of a batch, in file order
    int tooLong = 0;                 // items left out: a text longer than a card holds

    struct Changes
    {
        std::optional<QString> inputType = {};
        std::optional<AiStatus> status = {};
        std::optional<int> progress = {};
        std::optional<QString> message = {};
        std::optional<QList<GeneratedItem>> generatedItems = {}; // sets qaPairs with them
        std::optional<std::optional<QString>> errorMessage = {};
        std::optional<bool> viewed = {};
        std::optional<bool> errorIsConfig = {};
        std::optional<bool> errorIsInput = {};
        std::optional<QList<AiFailedFile>> failedFiles = {};
        std::optional<int> tooLong = {};
    };
    [[nodiscard]] AiTaskState copyWith(const Changes& c) const;
    bool operator==(const AiTaskState&) const = default;
};

struct AiState
{
    // In the order the runs were registered; ids are unique.
    QList<AiTaskState> tasks;
    std::optional<QString> focusTaskId;
    QString pendingNoteType = QStringLiteral("qa");

    [[nodiscard]] const AiTaskState* task(const QString& id) const;
    [[nodiscard]] const AiTaskState* focusTask() const;
    // The tasks with this one put in (replacing the task of the same id, in its place).
    [[nodiscard]] QList<AiTaskState> withTask(const AiTaskState& task) const;

    struct Changes
    {
        std::optional<QList<AiTaskState>> tasks = {};
        std::optional<std::optional<QString>> focusTaskId = {};
        std::optional<QString> pendingNoteType = {};
    };
    [[nodiscard]] AiState copyWith(const Changes& c) const;
    bool operator==(const AiState&) const = default;
};

} // namespace bw
