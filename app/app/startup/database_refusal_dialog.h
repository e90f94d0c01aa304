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
    static inline const QString retryText = QStringLiteral("重试");
    // What exec() gives when "重试" was chosen.
    static constexpr int retried = 2;

    explicit DatabaseRefusalDialog(const QString& message, bool canRetry = false, QWidget* parent = nullptr);

    // Shows the dialog without waiting; closing it ends the process with exitCode.
    static void showAndQuitWhenClosed(const QString& message, int exitCode);

    // Start-up's first access to the database. A file that cannot be used is
    // refused in this dialog; for a locked one it waits, and "重试" opens
    // again. Gives whether start-up may go on; when not, the process ends
    // with exitCode once its event loop runs.
    [[nodiscard]] static bool openOrRefuse(int exitCode);
};

} // namespace bw
