/*
 * Writes sample cards straight into the local note_cards table, and builds a notes repository
 * whose folder and card servers get a null first argument and a check that answers false. The
 * other helpers turn a picture into base64 text and paint the backdrop. Insert cards before the
 * screen that shows them loads its data.
 */
#include "tools/screenshot/screen_data.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QUuid>

#include "app/components/desktop_space_background.h"
#include "app/core/database/database_service.h"
#include "app/features/notes/data/folder_server.h"
#include "app/features/notes/data/note_card_server.h"
#include "app/features/notes/data/note_repository_impl.h"

namespace bw::tools {

using namespace Qt::StringLiterals;
using Json = nlohmann::ordered_json;

void insertCard(const char* noteId, const char* type, const QString& answer, const Json& extra, const char* title,
                bool ai)
{
    // The counter lives as long as the process, so cards of different notes share one rising
    // sequence that doesn't depend on the clock.
    static qint64 order = 1000;
    // Braced initialisers are evaluated left to right, so update_time reads the counter after
    // create_time has raised it: the first card gets 1001 in both.
    Json row = {{"id", QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString()},
                {"user_id", "u1"},
                {"folder_id", noteId},
                {"card_type", type},
                {"answer", answer.toStdString()},
                {"version", 1},
                {"is_ai_generated", ai ? 1 : 0},
                {"create_time", ++order},
                {"update_time", order}};
    // Without a title or extra the key is left out of the row, not written as null.
    if (title)
        row["title"] = title;
    if (!extra.is_null())
        row["extra"] = extra.dump();
    DatabaseService::insert(u"note_cards"_s, row);
}

std::shared_ptr<NoteRepository> localNoteRepository()
{
    auto closed = [] { return false; };
    return std::make_shared<NoteRepositoryImpl>(
        std::make_shared<FolderServer>(nullptr, closed),
        std::make_shared<NoteCardServer>(
            nullptr, [] { return QUuid::createUuid().toString(QUuid::WithoutBraces); }, closed));
}

QString pngBase64(const QImage& image)
{
    // The buffer writes into bytes through a pointer, so bytes has to outlive it.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return QString::fromLatin1(bytes.toBase64());
}

void NightBackground::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    paintSpaceBackground(p, size(), {.showMoon = false}, &m_cache);
}

} // namespace bw::tools
