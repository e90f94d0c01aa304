#include "app/features/ai/data/ai_note_importer.h"

#include <algorithm>
#include <exception>

#include "app/core/database/database_service.h"
#include "app/features/ai/domain/ai_import_rules.h"
#include "app/features/ai/domain/ai_messages.h"
#include "app/features/notes/domain/note_repository.h"
#include "app/core/journal/direct_write.h"
#include "app/utils/logging/app_logger.h"
#include "app/utils/uuid/uuid_util.h"

namespace bw {

AiNoteImporter::AiNoteImporter(std::shared_ptr<NoteRepository> notes, CreateReviewTask createReviewTask,
                               std::function<qint64()> nowMs)
    : m_notes(std::move(notes))
    , m_createReviewTask(std::move(createReviewTask))
    , m_nowMs(std::move(nowMs))
{
}

namespace {

// Items whose local writes share one database transaction: each write of its
// own would wait for the disk several times per note, which makes a run of a
// hundred notes take seconds; a bounded chunk keeps the lock short enough for
// the folder lists that load meanwhile. The service hears of a chunk only
// once it has committed, in the background, so no one waits for the network
// on the database.
constexpr qsizetype itemsPerTransaction = 25;

} // namespace

qsizetype AiNoteImporter::importItems(const AiImportTarget& target, const QList<GeneratedItem>& items,
                                      const std::function<bool()>& stopped) const
{
    const qint64 now = m_nowMs();
    const QStringList ancestors = target.containerAncestors + QStringList{target.containerId};
    qsizetype written = 0;
    for (qsizetype from = 0; from < items.size(); from += itemsPerTransaction) {
        std::exception_ptr failure;
        HeldDirectWrites sends;
        DatabaseService::transaction([&](platform::Transaction&) {
            try {
                for (qsizetype i = from; i < std::min(items.size(), from + itemsPerTransaction); ++i) {
                    if (stopped && stopped())
                        break;
                    importItem(target, ancestors, items.at(i), now);
                    ++written;
                }
            } catch (...) {
                // The notes written before the failure stay, as they would
                // have without the shared transaction.
                failure = std::current_exception();
            }
        });
        sends.run();
        if (failure)
            std::rethrow_exception(failure);
        if (stopped && stopped())
            break;
    }
    return written;
}

void AiNoteImporter::importItem(const AiImportTarget& target, const QStringList& ancestors, const GeneratedItem& item,
                                qint64 now) const
{
    Folder note;
    note.id = UuidUtil::generateUuid();
    note.parentId = target.containerId;
    note.folderName = AiImportRules::noteTitleOf(item.stem);
    note.level = target.containerLevel + 1;
    note.type = ContentType::note;
    note.noteType = noteTypeFromWire(item.noteType);
    note.ancestors = ancestors;
    note.noteAmount = 0;
    note.childFolderAmount = 0;
    note.version = 1;
    note.createTime = now;
    note.updateTime = now;
    m_notes->saveFolder(target.userId, note);
    m_notes->saveNewCards(target.userId, *note.id, AiImportRules::cardInputsOf(item), now, true, CardSend::awaited);
    try {
        if (m_createReviewTask)
            m_createReviewTask(*note.id);
    } catch (const std::exception& e) {
        AppLogger::w(ai_messages::taskSkipped.arg(*note.id, QString::fromUtf8(e.what())));
    }
}

} // namespace bw
