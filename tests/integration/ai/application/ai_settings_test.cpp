/*
 * Checks how the AI model settings are loaded, saved and tried out against a server, with the API
 * key held in a credential store and the other fields in a settings row. The tests plant a row or
 * key beneath the notifier, run it, then inspect its state, the row and the store separately. Its
 * work runs on pool threads and answers through callbacks, so the helpers spin the event loop
 * until an answer arrives. A second holder built over the same row and store stands for a restart
 * of the application.
 */
#include <QDir>
#include <QDirIterator>
#include <QTest>
#include <QThreadPool>
#include <QUuid>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/core/database/database_service.h"
#include "app/core/storage/storage_service.h"
#include "app/features/ai/application/ai_settings_notifier.h"
#include "app/features/ai/data/ai_settings_store.h"
#include "app/utils/logging/app_logger.h"
#include "platform/credentials/credential_store.h"
#include "platform/state/worker_pool.h"
#include "tests/support/credentials/memory_credential_store.h"
#include "tests/support/fake_model/fake_model_server.h"
#include "tests/support/local_database_test.h"
#include "tests/support/qt_printers.h"

namespace bw {
namespace {

using namespace Qt::StringLiterals;
using nlohmann::ordered_json;

// The wrong-types test repeats this text inside its raw JSON literal; change both together, or its
// search of the logs would look for a key that was never there.
const QString secret = u"sk-live-0123456789abcdef"_s;

class AiSettingsTest : public test::LocalDatabaseTest
{
protected:
    // Jobs still in the pool may use the database or the logger, so they are waited for before
    // either is taken down, and the base class goes last.
    void TearDown() override
    {
        platform::workerPool().waitForDone();
        AppLogger::resetForTesting();
        test::LocalDatabaseTest::TearDown();
    }

    // A fresh holder, once its loads are over: the one its constructor starts
    // and this one run on threads of their own and may end in either order, and
    // the first could otherwise land in the middle of the test.
    std::unique_ptr<AiSettingsNotifier> loaded(std::shared_ptr<platform::CredentialStore> store = {})
    {
        // Without an argument every holder shares m_store, so a key saved through one is seen by
        // the next.
        auto notifier = std::make_unique<AiSettingsNotifier>(
            std::make_shared<AiSettingsStore>(store ? store : m_store),
            AiChatTimeouts{std::chrono::seconds(5), std::chrono::seconds(1)});
        bool done = false;
        notifier->load([&done] { done = true; });
        // done covers only the load started here; the idle pool covers the constructor's load. The
        // wait also runs the event loop, which delivers the callback.
        EXPECT_TRUE(QTest::qWaitFor([&] { return done && platform::workerPool().activeThreadCount() == 0; }, 30000));
        // The other load's result, posted as its job ended.
        QCoreApplication::processEvents();
        return notifier;
    }

    // Writes straight to storage, so tests can plant rows that a save would not produce, such as
    // one with the key inside.
    static void putRow(const char* json) { StorageService().put(aiModelConfigKey, ordered_json::parse(json)); }
    static ordered_json storedRow() { return StorageService().get(aiModelConfigKey); }

    // Gives nullopt on success and the message on failure. A timeout also gives nullopt, but then
    // the expectation on the wait has already failed the test.
    std::optional<QString> save(AiSettingsNotifier& notifier, const AiModelConfig& config)
    {
        std::optional<QString> error;
        bool over = false;
        notifier.save(
            config, [&] { over = true; },
            [&](const AppException& e) {
                error = e.message();
                over = true;
            });
        EXPECT_TRUE(QTest::qWaitFor([&] { return over; }, 30000));
        return error;
    }

    AiConnectionTestResult testConnection(AiSettingsNotifier& notifier, const QString& base)
    {
        // Optional, so that an answer reporting failure can be told from no answer yet; after a
        // timeout the default result is returned instead of reading an empty optional.
        std::optional<AiConnectionTestResult> result;
        notifier.testConnection({u"custom"_s, base, u"m"_s, secret}, [&](AiConnectionTestResult r) { result = r; });
        EXPECT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 30000));
        return result.value_or(AiConnectionTestResult{});
    }

    std::shared_ptr<test::MemoryCredentialStore> m_store = std::make_shared<test::MemoryCredentialStore>();
};

TEST_F(AiSettingsTest, LoadReadsTheRowWithTheKeyFromTheStore)
{
    EXPECT_EQ(loaded()->state(), std::nullopt); // no row

    m_store->write(aiModelApiKeyEntry, secret);
    putRow(R"({"baseUrl":"https://api.example.com/v1","model":"m"})");
    const auto config = loaded()->state();
    ASSERT_TRUE(config);
    // The row names no provider, and such a row is read as custom.
    EXPECT_EQ(config->providerId, u"custom"_s);
    EXPECT_EQ(config->apiKey, secret);
    EXPECT_TRUE(config->isComplete());

    // The key is still in the store here, yet without a usable row there is no configuration.
    StorageService().put(aiModelConfigKey, "not json at all");
    EXPECT_EQ(loaded()->state(), std::nullopt);
}

TEST_F(AiSettingsTest, AnOlderRowHasItsKeyMovedIntoTheStoreAtLoad)
{
    putRow(R"({"providerId":"deepseek","baseUrl":"b","model":"m","apiKey":"sk-old-key-000000"})");
    const auto config = loaded()->state();
    ASSERT_TRUE(config);
    EXPECT_EQ(config->apiKey, u"sk-old-key-000000"_s);
    EXPECT_EQ(m_store->entries().at(aiModelApiKeyEntry), u"sk-old-key-000000"_s);
    // Only apiKey leaves the row; the other fields stay as they were.
    EXPECT_EQ(storedRow(), ordered_json::parse(R"({"providerId":"deepseek","baseUrl":"b","model":"m"})"));
}

TEST_F(AiSettingsTest, AnUnusableStoreGivesAConfigurationWithoutKeyAndLeavesTheRow)
{
    putRow(R"({"baseUrl":"b","model":"m","apiKey":"sk-old-key-000000"})");
    m_store->setFailing(true);
    const auto config = loaded()->state();
    ASSERT_TRUE(config);
    EXPECT_EQ(config->apiKey, u""_s);
    EXPECT_FALSE(config->isComplete());
    // The row still holds the only copy of the key, so removing it before the store has accepted
    // it would lose it.
    EXPECT_EQ(storedRow()["apiKey"], "sk-old-key-000000");
}

TEST_F(AiSettingsTest, ARowOfWrongTypesIsLoggedWithoutItsKeyAndLeavesNoConfiguration)
{
    AppLogger::init();
    // model is a number where text is expected, and the key sits in the same row, so a log message
    // quoting the row would expose it.
    putRow(R"({"baseUrl":"b","model":5,"apiKey":"sk-live-0123456789abcdef"})");
    EXPECT_EQ(loaded()->state(), std::nullopt);

    QString logs;
    QDirIterator it(documentsFile(u"logs"_s), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        logs += QString::fromUtf8(f.readAll());
    }
    // This also proves that log files were found and read; on empty text the check below would
    // pass without testing anything.
    EXPECT_TRUE(logs.contains(u"[AiSettings] 加载模型配置失败: "_s)) << logs.toStdString();
    EXPECT_FALSE(logs.contains(secret));
}

TEST_F(AiSettingsTest, SaveWritesTheKeyToTheStoreAndTheRestToTheRow)
{
    auto notifier = loaded();
    const AiModelConfig config{u"openai"_s, u"https://api.openai.com/v1"_s, u"gpt-4o"_s, secret};
    EXPECT_EQ(save(*notifier, config), std::nullopt);
    EXPECT_EQ(notifier->state(), config);
    // Compared as text, which pins the field order as well as the absence of apiKey.
    EXPECT_EQ(storedRow().dump(), R"({"providerId":"openai","baseUrl":"https://api.openai.com/v1","model":"gpt-4o"})");
    EXPECT_EQ(m_store->entries().at(aiModelApiKeyEntry), secret);
}

// Breaks the two writes in turn: first the store refuses, then the row cannot be written.
TEST_F(AiSettingsTest, AFailedSaveLeavesRowStoreAndStateAsTheyWere)
{
    m_store->write(aiModelApiKeyEntry, u"sk-before"_s);
    putRow(R"({"providerId":"custom","baseUrl":"b0","model":"m0"})");
    auto notifier = loaded();
    const auto before = notifier->state();
    const AiModelConfig next{u"qwen"_s, u"b1"_s, u"m1"_s, secret};

    m_store->setFailing(true);
    EXPECT_EQ(save(*notifier, next), u"读取凭据失败: 模拟故障"_s);
    // The store has to work again, so that the next save gets past the key and fails at the row.
    m_store->setFailing(false);
    EXPECT_EQ(notifier->state(), before);
    EXPECT_EQ(storedRow()["model"], "m0");

    // The row cannot be written: the key written just before is put back.
    (void)DatabaseService::rawQuery(u"DROP TABLE settings"_s);
    // Only the presence of an error is checked, as its text comes from the database. With the
    // table gone the row cannot be read back, so state and store are compared instead.
    EXPECT_TRUE(save(*notifier, next).has_value());
    EXPECT_EQ(notifier->state(), before);
    EXPECT_EQ(m_store->entries().at(aiModelApiKeyEntry), u"sk-before"_s);
}

TEST_F(AiSettingsTest, ConnectionTestReportsTheModelCountOrTheFailure)
{
    test::FakeModelServer fake;
    auto notifier = loaded();
    const QString base = QString::fromStdString(fake.baseUrl());
    // With nothing queued the fake server answers with its own list of three models.
    EXPECT_EQ(testConnection(*notifier, base), (AiConnectionTestResult{true, 3, {}}));
    ASSERT_EQ(fake.requests().size(), 1u);
    EXPECT_EQ(fake.requests()[0].path, "/v1/models");
    EXPECT_EQ(fake.requests()[0].header("Authorization"), "Bearer " + secret.toStdString());

    // error() is used here just to send a chosen body with status 200: a list without data still
    // counts as a success, with 0 models.
    fake.enqueue(test::FakeModelReply::error(200, R"({"object":"list"})"));
    EXPECT_EQ(testConnection(*notifier, base), (AiConnectionTestResult{true, 0, {}}));
    fake.enqueue(test::FakeModelReply::error(401, "{}"));
    EXPECT_EQ(testConnection(*notifier, base).message, u"API Key 无效或无权限，请检查后重试（401）"_s);
    EXPECT_EQ(testConnection(*notifier, u"http://"_s).message, u"连接失败：baseURL 无效：缺少主机名"_s);
    EXPECT_EQ(notifier->state(), std::nullopt); // a test saves nothing
}

// The desktop's real Secret Service, under a service name of its own.
TEST_F(AiSettingsTest, TheKeyRoundTripsThroughTheRealStore)
{
    // The random suffix gives each run its own service name, so it cannot meet entries of the user
    // or of another run.
    auto store = std::make_shared<platform::KeychainCredentialStore>(
        u"BrindlewickTest-"_s + QUuid::createUuid().toString(QUuid::WithoutBraces), std::chrono::seconds(10));
    try {
        (void)store->read(u"probe"_s);
    } catch (const platform::CredentialStoreException& e) {
        // Where the variable is set a keyring must be present, so silence is a failure; elsewhere
        // the test is skipped.
        if (qEnvironmentVariableIsSet("BW_SECRET_SERVICE_EXPECTED"))
            FAIL() << "the test keyring does not answer: " << e.what();
        GTEST_SKIP() << "no Secret Service reachable: " << e.what();
    }
    auto notifier = loaded(store);
    const AiModelConfig config{u"kimi"_s, u"https://api.moonshot.cn/v1"_s, u"kimi-latest"_s, secret};
    EXPECT_EQ(save(*notifier, config), std::nullopt);
    EXPECT_EQ(store->read(aiModelApiKeyEntry), std::optional<QString>(secret));
    EXPECT_FALSE(QString::fromStdString(storedRow().dump()).contains(secret));
    // A new holder has to join the row and the real store's key into the same configuration.
    EXPECT_EQ(loaded(store)->state(), config);
    // The real store outlives the process, so the entry is removed by hand. The checks above are
    // EXPECTs, which let the test go on to this line even when they fail.
    store->remove(aiModelApiKeyEntry);
}

} // namespace
} // namespace bw
