#pragma once

// What the screens share: card rows, local repositories, pictures, the backdrop.

#include <memory>

#include <QImage>
#include <QString>
#include <QWidget>

#include <nlohmann/json.hpp>

namespace bw {
class NoteRepository;
}

namespace bw::tools {

// One card row of the sample user u1; cards of a note keep their insertion order.
void insertCard(const char* noteId, const char* type, const QString& answer,
                const nlohmann::ordered_json& extra = nullptr, const char* title = nullptr, bool ai = false);

// The notes repository over the local database only (no service).
[[nodiscard]] std::shared_ptr<NoteRepository> localNoteRepository();

// The picture as base64 PNG bytes, for data: addresses.
[[nodiscard]] QString pngBase64(const QImage& image);

// The app's night sky without the moon, behind a screen laid out on it.
class NightBackground final : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage m_cache;
};

} // namespace bw::tools
