#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include <QString>

#include "app/core/storage/storage_service.h"
#include "app/features/notes/application/notes_callbacks.h"
#include "app/features/notes/domain/folder.h"
#include "platform/state/async_value.h"
#include "platform/state/provider.h"
#include "platform/state/state_notifier.h"

namespace bw {

class NoteRepository;

inline constexpr auto recentThemeIdKey = "recent_theme_id";

// The theme folder, or none when the tree has no top-level folder.
using RecentThemeState = platform::AsyncValue<std::optional<Folder>>;

// Names the current theme folder: the one whose id the settings hold, else the
// first top-level folder, whose id is then stored.
class RecentThemeNotifier final : public platform::StateNotifier<RecentThemeState>
{
    Q_OBJECT
public:
    // Starts loading at once.
    RecentThemeNotifier(std::shared_ptr<NoteRepository> repository, QString userId, QObject* parent = nullptr);

    void refresh(OnDone onDone = {}, OnFailure onFailure = {});

private:
    void load(OnDone onDone, OnFailure onFailure);

    std::shared_ptr<NoteRepository> m_repository;
    QString m_userId;
    StorageService m_storage;
    std::uint64_t m_generation = 0;
};

extern const platform::Provider<RecentThemeNotifier> recentThemeProvider;

} // namespace bw
