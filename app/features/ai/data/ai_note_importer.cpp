#include "app/features/ai/data/ai_note_importer.h"

#include "app/features/ai/domain/ai_import_rules.h"
#include "app/features/ai/domain/ai_messages.h"
#include "app/features/notes/domain/note_repository.h"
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

void AiNoteImporter::importItems(const AiImportTarget& target, const QList<GeneratedItem>& items) const
{
    const qint64 now = m_nowMs();
    const QStringList ancestors = target.containerAncestors + QStringList{target.containerId};
    for (const GeneratedItem& item : items) {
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
        m_notes->saveNewCards(target.userId, *note.id, AiImportRules::cardInputsOf(item), now, true);
        try {
            if (m_createReviewTask)
                m_createReviewTask(*note.id);
        } catch (const std::exception& e) {
            AppLogger::w(ai_messages::taskSkipped.arg(*note.id, QString::fromUtf8(e.what())));
        }
    }
}

} // namespace bw
