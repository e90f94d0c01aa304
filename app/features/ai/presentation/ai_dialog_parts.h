#pragma once

#include <functional>

#include <QColor>
#include <QList>
#include <QString>
#include <QVariantAnimation>
#include <QWidget>

#include "app/components/app_icons.h"

class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace bw {

class Spinner;
struct AiFailedFile;
struct AiPickedFile;
struct QaPair;

// A card of the choice view: icon, title, two lines; lit while hovered.
class AiChoiceCard final : public QWidget
{
    Q_OBJECT
public:
    AiChoiceCard(AppIcon icon, QColor colour, const QString& title, const QString& line1, const QString& line2,
                 QWidget* parent = nullptr);

signals:
    void clicked();

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_colour;
    QVariantAnimation m_hover;
};

// The file area of the input view: a prompt without files, else one row per
// file and "重新选择". A click anywhere asks for the picker.
class AiFileArea final : public QWidget
{
    Q_OBJECT
public:
    explicit AiFileArea(QWidget* parent = nullptr);

    void setFiles(bool isImage, const QList<AiPickedFile>& files);

signals:
    void pickRequested();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QVBoxLayout* m_column;
};

// Text cut to at most maxLines lines, the last ending in an ellipsis.
class AiElidedText final : public QWidget
{
    Q_OBJECT
public:
    AiElidedText(const QString& text, int maxLines, QColor colour, QWidget* parent = nullptr);

    [[nodiscard]] const QString& text() const { return m_text; }
    // The lines drawn at the current size: those whose whole height fits.
    [[nodiscard]] QStringList shownLines() const;
    [[nodiscard]] bool hasHeightForWidth() const override { return true; }
    [[nodiscard]] int heightForWidth(int width) const override;
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    [[nodiscard]] QStringList lines(int width) const;

    QString m_text;
    int m_maxLines;
    QColor m_colour;
};

// The files of a batch that gave no notes, each with the reason it failed.
class AiFailedFilesBox final : public QWidget
{
    Q_OBJECT
public:
    explicit AiFailedFilesBox(const QList<AiFailedFile>& files, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// One generated pair in the result view.
class AiQuestionCard final : public QWidget
{
    Q_OBJECT
public:
    AiQuestionCard(const QaPair& pair, QWidget* parent = nullptr);

signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_isSelected;
};

// The small dialog shown when no model is configured; answers true for "去设置".
class AiConfigMissingDialog final : public QWidget
{
    Q_OBJECT
public:
    explicit AiConfigMissingDialog(QWidget* parent = nullptr);
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The dialog's building blocks: a plain-text label, an icon, a button.
[[nodiscard]] QLabel* aiTextLabel(const QString& text, const QString& style, QWidget* parent);
[[nodiscard]] QLabel* aiIconLabel(AppIcon icon, int size, QColor colour, QWidget* parent);
[[nodiscard]] QPushButton* aiButton(const QString& text, const QString& name, const QString& style, QWidget* parent);
// A see-through vertical scroll area around content.
[[nodiscard]] QScrollArea* aiScrollArea(QWidget* content, QWidget* parent);
// Keeps scroll as tall as its content is at its width, up to most: a
// resizable scroll area would stretch shorter content to its whole height.
void aiFitToContent(QScrollArea* scroll, int most);
// A spinner inside b, shown instead of its label while b is busy.
Spinner* aiAddSpinner(QPushButton* b);
// A filled button in the dialog's blue gradient.
[[nodiscard]] QString aiPrimaryButtonStyle();
// A button with a light outline.
[[nodiscard]] QString aiSecondaryButtonStyle();
// The difficulty badge text and colour of a pair.
[[nodiscard]] std::pair<QString, QColor> aiDifficultyBadge(const QString& difficulty);

} // namespace bw
