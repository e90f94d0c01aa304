#pragma once

#include <QDialog>

namespace bw {

// Says why the application cannot start on this database file, with the
// file's path selectable so it can be copied. It is the only window shown.
class DatabaseRefusalDialog final : public QDialog
{
    Q_OBJECT
public:
    static inline const QString title = QStringLiteral("无法打开数据库");
    static inline const QString quitText = QStringLiteral("退出");

    explicit DatabaseRefusalDialog(const QString& message, QWidget* parent = nullptr);

    // Shows the dialog without waiting; closing it ends the process with exitCode.
    static void showAndQuitWhenClosed(const QString& message, int exitCode);
};

} // namespace bw
