/*
 * Wires a provider scope in the constructor: it opens a session at the fake service, builds one
 * HTTP client that carries the session's token, and hands this client to the folder, card, task
 * and plan services. Model settings take another road: configure() stores the key and the model's
 * address, and the settings notifier works on the same in-memory credential store. Requests for a
 * synchronisation end at one counter, whichever of the two sync providers they come through.
 */
#pragma once

#include <memory>
#include <string>

#include <QString>
#include <QUuid>

#include "app/core/journal/sync_trigger.h"
#include "app/core/network/network_providers.h"
#include "app/core/network/response_interceptor.h"
#include "app/features/ai/application/ai_notifier.h"
#include "app/features/ai/application/ai_settings_notifier.h"
#include "app/features/ai/data/ai_settings_store.h"
#include "app/features/auth/application/auth_providers.h"
#include "app/features/notes/application/note_repository_provider.h"
#include "app/features/notes/data/folder_api_service.h"
#include "app/features/notes/data/folder_server.h"
#include "app/features/notes/data/note_card_api_service.h"
#include "app/features/notes/data/note_card_server.h"
#include "app/features/notes/data/note_repository_impl.h"
#include "app/features/review/application/plan_notifier.h"
#include "app/features/review/application/review_repository_provider.h"
#include "app/features/review/data/plan_api_service.h"
#include "app/features/review/data/review_repository_impl.h"
#include "app/features/review/data/task_api_service.h"
#include "app/features/sync/application/sync_providers.h"
#include "platform/http/http_client.h"
#include "platform/state/provider_scope.h"
#include "tests/support/credentials/memory_credential_store.h"
#include "tests/support/fake_model/fake_model_server.h"
#include "tests/support/fake_service/fake_service.h"
#include "tests/support/shell/shell_fakes.h"

namespace bw::test {

// Counts the synchronisations asked for instead of running them.
class CountingSyncNotifier final : public SyncNotifier
{
public:
    // The base gets null for all three of its collaborators; the overridden smartSync() needs none
    // of them, as it touches only the counter.
    CountingSyncNotifier()
        : SyncNotifier(nullptr, nullptr, nullptr)
    {
    }
    void smartSync() override { ++m_calls; }
    [[nodiscard]] int calls() const { return m_calls; }

private:
    int m_calls = 0;
};

// The generation workflow as the application wires it: the real holders and
// repositories over the open database, the fake service signed in as one
// account (folder, card and task writes go to it), the fake model as the
// configured model, and a synchronisation that is only counted.
// Call configure() before the first read of aiProvider. The fakes go into a
// scope of its own, or into the one given (which must outlive this).
class AiWorkflowScope
{
public:
    // `service` is used only during construction, for the session and the address, while `model`
    // is kept by reference and must still be alive when configure() asks for its address.
    AiWorkflowScope(FakeService& service, FakeModelServer& model, platform::ProviderScope* into = nullptr)
        : m_model(model)
        , m_into(into)
    {
        using namespace Qt::StringLiterals;
        std::string token;
        std::string userId;
        // Finds the account by phone number and opens a session for it; the id and the token are
        // copied out for use after the callback.
        service.withState([&](FakeServiceState& s) {
            userId = s.userForPhone("13900000000").id;
            token = s.openSession(userId).accessToken;
        });
        m_userId = QString::fromStdString(userId);
        const QString base = QString::fromStdString(service.baseUrl());
        auto options = serviceClientOptions(base, {});
        // Set before the client is built from these options, so that the requests of all four API
        // services carry the token.
        options.headers.set(u"Authorization"_s, u"Bearer "_s + QString::fromStdString(token));
        auto client = std::make_shared<platform::http::HttpClient>(options);
        client->addInterceptor(std::make_shared<ResponseInterceptor>());

        // Either the caller's scope or the own one; both `m_into` and `m_scope` are already
        // initialised when this body runs.
        platform::ProviderScope& target = this->scope();
        // Given to both note servers as their condition, which therefore holds at any time; the
        // review repository gets an equal one as `canSync`.
        auto open = [] { return true; };
        // The signed-in user has the id of the account the token was opened for, so the
        // application's idea of the user and the service's agree.
        target.overrideWithValue<AuthNotifier>(
            authProvider, std::make_shared<ScriptedAuth>(AuthState::authenticated(testUser(m_userId, QString()))));
        target.overrideWithValue<NoteRepository>(
            noteRepositoryProvider,
            std::make_shared<NoteRepositoryImpl>(
                std::make_shared<FolderServer>(std::make_shared<FolderApiService>(client, base), open),
                std::make_shared<NoteCardServer>(
                    std::make_shared<NoteCardApiService>(client, base),
                    [] { return QUuid::createUuid().toString(QUuid::WithoutBraces); }, open)));
        target.overrideWithValue(
            reviewRepositoryProvider,
            std::make_shared<ReviewRepositoryImpl>(std::make_shared<TaskApiService>(client, base),
                                                   std::make_shared<PlanApiService>(client, base),
                                                   ReviewRepositoryOptions{.canSync = [] { return true; }}));
        // The notifier's callbacks look the user and the repository up in the scope at each call
        // instead of keeping them. They hold a plain pointer to the scope, so the notifier must
        // not be used after it is gone.
        target.overrideWith(planProvider, [scope = &target](platform::Ref&) {
            return std::make_shared<PlanNotifier>(
                ReviewStateAccess{.currentUserId = [scope] { return scope->read(currentUserProvider).userId(); },
                                  .repository =
                                      [scope] {
                                          return std::shared_ptr<ReviewRepository>(
                                              scope->readShared(reviewRepositoryProvider));
                                      }},
                [] {});
        });
        target.overrideWithValue<SyncNotifier>(syncProvider, m_sync);
        // The trigger shares ownership of the counter and calls it directly, so a triggered
        // synchronisation and one asked for through syncProvider add to the same number.
        target.overrideWithValue(syncTriggerProvider,
                                 std::make_shared<SyncTrigger>([sync = m_sync] { sync->smartSync(); }));
        // The factory captures `this` to reach the credentials, so aiSettingsProvider has to be
        // built while this object lives, also when the scope is the caller's.
        target.overrideWith(aiSettingsProvider, [this](platform::Ref&) {
            return std::make_shared<AiSettingsNotifier>(std::make_shared<AiSettingsStore>(m_credentials));
        });
    }

    // The fake model saved as the configuration (needs the database open).
    void configure(const QString& apiKey = QStringLiteral("sk-fake-key"))
    {
        // The key goes to the credential store and the rest of the configuration to the database,
        // so both must be written before the settings are read.
        m_credentials->write(aiModelApiKeyEntry, apiKey);
        StorageService().put(aiModelConfigKey,
                             AiModelConfig{QStringLiteral("custom"), QString::fromStdString(m_model.baseUrl()),
                                           QStringLiteral("fake-model"), QString()}
                                 .toJson());
    }

    // Time-outs of the model calls of the runs, in place of the minutes a
    // real model is given (before the first read of aiProvider).
    void setModelTimeouts(AiChatTimeouts timeouts)
    {
        // Takes the usual access from the scope and replaces only the time-outs, so the rest of
        // the notifier's wiring stays as it is in the application.
        scope().overrideWith(aiProvider, [timeouts](platform::Ref& ref) {
            AiNotifierAccess access = aiNotifierAccess(ref.scope());
            access.timeouts = timeouts;
            return std::make_shared<AiNotifier>(std::move(access));
        });
    }

    [[nodiscard]] platform::ProviderScope& scope() { return m_into ? *m_into : m_scope; }
    [[nodiscard]] const QString& userId() const { return m_userId; }
    [[nodiscard]] int syncCalls() const { return m_sync->calls(); }

private:
    FakeModelServer& m_model;
    // Not owned; null selects `m_scope`.
    platform::ProviderScope* m_into;
    QString m_userId;
    std::shared_ptr<MemoryCredentialStore> m_credentials = std::make_shared<MemoryCredentialStore>();
    std::shared_ptr<CountingSyncNotifier> m_sync = std::make_shared<CountingSyncNotifier>();
    // Declared last and so destroyed first, while the credentials and the counter that its
    // overrides refer to still exist.
    platform::ProviderScope m_scope;
};

} // namespace bw::test
