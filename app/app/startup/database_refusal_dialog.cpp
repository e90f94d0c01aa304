/*
 * Turns a failed opening of the database into a dialog and then into the end of the process.
 * openOrRefuse tries the file in a loop: a refusal that allows a retry blocks in a nested event
 * loop until the user chooses, any other is shown without waiting. In both cases the exit itself
 * needs the main event loop, so the caller must still enter it after a false result.
 */
#include "app/app/startup/database_refusal_dialog.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "app/app/startup/startup_database.h"
#include "app/app/theme/app_theme.h"

namespace bw {

namespace {

constexpr int dialogWidth = 460;
constexpr int margin = 24;
constexpr int spacing = 16;

} // namespace

DatabaseRefusalDialog::DatabaseRefusalDialog(const QString& message, bool canRetry, QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(title);
    setPalette(AppTheme::glassDarkTheme().palette);
    setAutoFillBackground(true);
    setFixedWidth(dialogWidth);

    auto* heading = new QLabel(title, this);
    QFont headingFont = heading->font();
    headingFont.setBold(true);
    headingFont.setPointSizeF(headingFont.pointSizeF() * 1.2);
    heading->setFont(headingFont);

    auto* text = new QLabel(message, this);
    text->setObjectName(QStringLiteral("refusalMessage"));
    text->setWordWrap(true);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);

    auto* quit = new QPushButton(quitText, this);
    quit->setDefault(true);
    connect(quit, &QPushButton::clicked, this, &QDialog::accept);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    if (canRetry) {
        auto* retry = new QPushButton(retryText, this);
        // Closes with a result apart from QDialog's own 0 (rejected) and 1 (accepted), so exec()
        // can tell a retry from quitting.
        connect(retry, &QPushButton::clicked, this, [this] { done(retried); });
        buttons->addWidget(retry);
        // Enter now tries again; without a retry button it quits.
        quit->setDefault(false);
        retry->setDefault(true);
    }
    buttons->addWidget(quit);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(margin, margin, margin, margin);
    layout->setSpacing(spacing);
    layout->addWidget(heading);
    layout->addWidget(text);
    layout->addLayout(buttons);
}

void DatabaseRefusalDialog::showAndQuitWhenClosed(const QString& message, int exitCode)
{
    auto* dialog = new DatabaseRefusalDialog(message);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Shown later over the application's window too, which must take no more input.
    dialog->setWindowModality(Qt::ApplicationModal);
    // The finished signal comes for the button, Escape and the title bar alike, so no way of
    // closing leaves the process running.
    connect(dialog, &QDialog::finished, qApp, [exitCode] { QCoreApplication::exit(exitCode); });
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
}

bool DatabaseRefusalDialog::openOrRefuse(int exitCode)
{
    for (;;) {
        const std::optional<DatabaseRefusal> refusal = openDatabaseAtStart();
        if (!refusal)
            return true;
        if (!refusal->canRetry) {
            showAndQuitWhenClosed(refusal->message, exitCode);
            return false;
        }
        // Built anew on each turn, so a second failure shows its own message, and one that no
        // longer allows a retry takes the branch above.
        DatabaseRefusalDialog dialog(refusal->message, true);
        if (dialog.exec() != retried) {
            // Before the event loop runs, only a queued call can end it.
            QTimer::singleShot(0, qApp, [exitCode] { QCoreApplication::exit(exitCode); });
            return false;
        }
    }
}

} // namespace bw
