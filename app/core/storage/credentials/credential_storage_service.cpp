#include "app/core/storage/credentials/credential_storage_service.h"

#include <mutex>

#include <QCoreApplication>
#include <QThread>

#include <nlohmann/json.hpp>

#include "app/core/database/database_service.h"
#include "platform/state/provider_scope.h"

namespace bw {

namespace {

// Entry names in the operating system's store; fixed for good.
const QString credentialServiceName = QStringLiteral("Brindlewick");

// One at a time for the whole process: a legacy read racing a put could
// otherwise write the old token back over the new one.
std::mutex s_mutex;

// The store may answer through the UI thread's loop, so the UI thread must not
// sleep on a lock a worker holds while it waits for that loop.
std::unique_lock<std::mutex> lockServingEvents()
{
    std::unique_lock lock(s_mutex, std::defer_lock);
    const QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread()) {
        lock.lock();
        return lock;
    }
    while (!lock.try_lock())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return lock;
}

QString settingsValueAsText(const nlohmann::ordered_json& value)
{
    if (value.is_string())
        return QString::fromStdString(value.get<std::string>());
    return QString::fromStdString(value.dump());
}

} // namespace

const platform::Provider<platform::CredentialStore> credentialStoreProvider(
    [](platform::Ref&) -> std::shared_ptr<platform::CredentialStore> {
        return std::make_shared<platform::KeychainCredentialStore>(credentialServiceName);
    },
    QStringLiteral("credentialStore"));

const platform::Provider<CredentialStorageService> credentialStorageServiceProvider(
    [](platform::Ref& ref) {
        return std::make_shared<CredentialStorageService>(ref.readShared(credentialStoreProvider));
    },
    QStringLiteral("credentialStorageService"));

CredentialStorageService::CredentialStorageService(std::shared_ptr<platform::CredentialStore> store)
    : m_store(std::move(store))
{
}

std::optional<QString> CredentialStorageService::get(const QString& key,
                                                     std::optional<std::chrono::milliseconds> limit) const
{
    auto lock = lockServingEvents();
    if (auto stored = limit ? m_store->readWithin(key, *limit) : m_store->read(key))
        return stored;
    const nlohmann::ordered_json legacy = m_settings.get(key);
    if (legacy.is_null())
        return std::nullopt;
    const QString value = settingsValueAsText(legacy);
    m_store->write(key, value);
    removeSettingsRow(key);
    return value;
}

void CredentialStorageService::put(const QString& key, const QString& value) const
{
    auto lock = lockServingEvents();
    m_store->write(key, value);
    removeSettingsRow(key);
}

void CredentialStorageService::remove(const QString& key) const
{
    auto lock = lockServingEvents();
    m_store->remove(key);
    removeSettingsRow(key);
}

void CredentialStorageService::removeSettingsRow(const QString& key) const
{
    // Without secure_delete the deleted token stays readable in the file's free
    // pages. The setting is per connection and cheap, so it is simply set here.
    (void)DatabaseService::rawQuery(QStringLiteral("PRAGMA secure_delete = ON"));
    m_settings.remove(key);
}

} // namespace bw
