#pragma once

#include <functional>
#include <memory>

#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include "app/features/ai/domain/generated_item.h"

namespace bw {

class NoteRepository;

// Where a run's notes go: the container folder made for the run.
struct AiImportTarget
{
    QString userId;
    QString containerId;
    QStringList containerAncestors;
    qint64 containerLevel = 1;
};

// Writes generated items as notes with their cards (flagged as AI-generated)
// and a review task each. Blocks on the database and the service: run it on
// a worker.
class AiNoteImporter
{
public:
    // Creates the review task of a new note; may throw.
    using CreateReviewTask = std::function<void(const QString& noteId)>;

    AiNoteImporter(std::shared_ptr<NoteRepository> notes, CreateReviewTask createReviewTask,
                   std::function<qint64()> nowMs);

    // A failed note or card write ends the import with that failure; the
    // notes written before stay. A failed task is logged and skipped. Once
    // stopped answers true no further note is written. Returns how many were.
    qsizetype importItems(const AiImportTarget& target, const QList<GeneratedItem>& items,
                          const std::function<bool()>& stopped = {}) const;

private:
    void importItem(const AiImportTarget& target, const QStringList& ancestors, const GeneratedItem& item,
                    qint64 now) const;

    std::shared_ptr<NoteRepository> m_notes;
    CreateReviewTask m_createReviewTask;
    std::function<qint64()> m_nowMs;
};

} // namespace bw
