#include "app/app/startup/database_refusal_dialog.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/app/theme/app_theme.h"

namespace bw {

namespace {

constexpr int dialogWidth = 460;
constexpr int margin = 24;
constexpr int spacing = 16;

} // namespace

DatabaseRefusalDialog::DatabaseRefusalDialog(const QString& message, QWidget* parent)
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
    connect(dialog, &QDialog::finished, qApp, [exitCode] { QCoreApplication::exit(exitCode); });
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
}

} // namespace bw
