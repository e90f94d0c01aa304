/*
 * Finds the current theme folder on a worker and publishes it as loading, data or failure.
 * Construction and refresh both go through load, which numbers its runs so that only the latest
 * one sets the state. The stored id is tried first, and the first top-level folder is the
 * fallback.
 */
#include "app/features/notes/application/recent_theme_notifier.h"

#include <nlohmann/json.hpp>

#include "app/features/notes/application/note_repository_provider.h"
#include "app/features/notes/application/notes_user.h"
#include "app/features/notes/domain/note_repository.h"
#include "platform/state/provider_scope.h"
#include "platform/state/run_then.h"

namespace bw {

namespace {

// The store hands back text that reads as JSON decoded, so an id of digits
// only comes back as a number.
QString storedId(const nlohmann::ordered_json& stored)
{
    if (stored.is_string())
        return QString::fromStdString(stored.get<std::string>());
    if (stored.is_number_integer())
        return QString::fromStdString(stored.dump());
    return {};
}

std::optional<Folder> loadRecentTheme(NoteRepository& repository, const StorageService& storage, const QString& userId)
{
    const QString key = QString::fromLatin1(recentThemeIdKey);
    const QString id = storedId(storage.get(key));
    // An id whose folder is no longer found falls through to the fallback, which then overwrites
    // it in the settings.
    if (!id.isEmpty()) {
        if (auto folder = repository.folderById(userId, id))
            return folder;
    }
    const QList<Folder> top = repository.topLevelFolders(userId);
    if (top.isEmpty())
        return std::nullopt;
    const Folder& first = top.first();
    // A folder without an id is still returned, but nothing is stored for it.
    if (first.id)
        storage.put(key, nlohmann::ordered_json(first.id->toStdString()));
    return first;
}

} // namespace

RecentThemeNotifier::RecentThemeNotifier(std::shared_ptr<NoteRepository> repository, QString userId, QObject* parent)
    : StateNotifier(RecentThemeState::loading(), parent)
    , m_repository(std::move(repository))
    , m_userId(std::move(userId))
{
    load({}, [](const AppException&) {}); // the error is the state
}

void RecentThemeNotifier::refresh(OnDone onDone, OnFailure onFailure)
{
    setState(RecentThemeState::loading());
    load(std::move(onDone), std::move(onFailure));
}

// Each run takes the next number as its ticket. If run 1 is still going when refresh starts run 2,
// the result of run 1 finds 1 against 2 and leaves the state alone, yet its own callbacks are
// still called.
void RecentThemeNotifier::load(OnDone onDone, OnFailure onFailure)
{
    const auto ticket = ++m_generation;
    // The work captures copies of the members, so the worker does not touch this object.
    platform::runThen(
        this,
        [repository = m_repository, storage = m_storage, userId = m_userId] {
            return loadRecentTheme(*repository, storage, userId);
        },
        [this, ticket, onDone](std::optional<Folder> theme) {
            if (ticket == m_generation)
                setState(RecentThemeState::data(std::move(theme)));
            if (onDone)
                onDone();
        },
        [this, ticket, onFailure](const AppException& e) {
            if (ticket == m_generation)
                setState(RecentThemeState::failure(e.message()));
            deliverFailure(onFailure, e);
        });
}

// The user id is watched, so another user gets a new notifier that loads afresh; the repository is
// only read.
const platform::Provider<RecentThemeNotifier> recentThemeProvider(
    [](platform::Ref& ref) {
        return std::make_shared<RecentThemeNotifier>(ref.readShared(noteRepositoryProvider), watchCurrentUserId(ref));
    },
    QStringLiteral("recentThemeProvider"));

} // namespace bw
