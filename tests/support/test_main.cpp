#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    // Widget tests draw on the offscreen platform unless the caller chose one.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Test processes run side by side: each gets a documents and a temporary
    // folder of its own, so none reads or writes the user's real database and
    // log, nor another process's files. A test's own override still wins.
    QTemporaryDir own(QDir::tempPath() + QStringLiteral("/bw-test-XXXXXX"));
    if (own.isValid()) {
        QDir(own.path()).mkpath(QStringLiteral("documents"));
        QDir(own.path()).mkpath(QStringLiteral("temp"));
        if (qEnvironmentVariableIsEmpty("BW_DOCUMENTS_DIR"))
            qputenv("BW_DOCUMENTS_DIR", QFile::encodeName(own.filePath(QStringLiteral("documents"))));
        qputenv("TMPDIR", QFile::encodeName(own.filePath(QStringLiteral("temp"))));
    }
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
