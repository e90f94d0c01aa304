#pragma once

#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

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

    QTemporaryDir m_documents;
};

} // namespace bw::test
