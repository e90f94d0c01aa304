#pragma once

#include <string>

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/core/database/database_service.h"
#include "platform/core/paths.h"

namespace bw::test {

// Each test gets an empty documents folder; the database opens there on first use
// and is closed again afterwards, so no test sees another's rows.
class LocalDatabaseTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_documents.isValid());
        platform::setDocumentsDirOverride(m_documents.path());
    }
    void TearDown() override
    {
        DatabaseService::resetForTesting();
        platform::setDocumentsDirOverride({});
    }
    [[nodiscard]] QString documentsFile(const QString& name) const { return m_documents.filePath(name); }
    // Writes a file of these bytes into the documents folder and gives its path.
    QString writeFile(const QString& name, const QByteArray& bytes)
    {
        QFile f(documentsFile(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return f.fileName();
    }

    QTemporaryDir m_documents;
};

// The row of `table` with this id, or null when there is none.
[[nodiscard]] inline nlohmann::ordered_json rowOf(const std::string& table, const std::string& id)
{
    const auto rows = DatabaseService::query(QString::fromStdString(table),
                                             {.where = QStringLiteral("id = ?"), .whereArgs = {id}});
    return rows.empty() ? nlohmann::ordered_json() : rows.front();
}

} // namespace bw::test
