#pragma once

#include <memory>
#include <string>

#include <QString>
#include <QTemporaryDir>

#include "platform/state/provider_scope.h"

namespace bw {
class FolderServer;
class NoteCardServer;
class ReviewRepositoryImpl;
class SyncManager;
class SyncService;
namespace platform::http {
class HttpClient;
}
} // namespace bw

namespace bw::test {

class FakeService;
class MemoryCredentialStore;

// How a device's writes reach the service: off, every change waits in the
// journal for a synchronisation; on, each goes out directly after the local
// write, as in the shipped program while online, and the journal keeps what
// failed.
enum class DirectWrites { off, on };

// One installation signed in to the fake service: its own database folder,
// credentials, the product's client chain (bearer, refresh on 401,
// envelope), a sync manager, and the real write paths of notes and reviews.
// The process has one open database, so a device is made current with
// activate() before anything touches it.
class SyncDevice
{
public:
    // clockOffsetMs shifts the system clock that the device's synchronisation reads.
    SyncDevice(FakeService& fake, std::string name, const std::string& userId, qint64 clockOffsetMs = 0,
               DirectWrites directWrites = DirectWrites::off);
    ~SyncDevice();
    SyncDevice(const SyncDevice&) = delete;
    SyncDevice& operator=(const SyncDevice&) = delete;

    void activate();
    // Waits until the direct writes under way have answered.
    static void settle();

    [[nodiscard]] const std::string& name() const { return m_name; }
    [[nodiscard]] const QString& userId() const { return m_userId; }
    SyncManager& manager() { return *m_manager; }
    FolderServer& folders() { return *m_folders; }
    NoteCardServer& cards() { return *m_cards; }
    ReviewRepositoryImpl& review() { return *m_review; }
    // Ids unique per device ("A-n3").
    std::string nextId(const char* kind) { return m_name + "-" + kind + std::to_string(++m_counter); }

private:
    static inline SyncDevice* s_current = nullptr;

    std::string m_name;
    QString m_userId;
    QTemporaryDir m_dir;
    std::shared_ptr<MemoryCredentialStore> m_store;
    platform::ProviderScope m_scope;
    std::shared_ptr<platform::http::HttpClient> m_client;
    std::shared_ptr<SyncService> m_service;
    std::unique_ptr<SyncManager> m_manager;
    std::unique_ptr<FolderServer> m_folders;
    std::unique_ptr<NoteCardServer> m_cards;
    std::unique_ptr<ReviewRepositoryImpl> m_review;
    int m_counter = 0;
    int m_cardCounter = 0;
};

} // namespace bw::test
