#pragma once

// Sample data the screens share: card rows, local repositories, pictures.

#include <memory>

#include <QString>

#include <nlohmann/json.hpp>

class QImage;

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

} // namespace bw::tools
