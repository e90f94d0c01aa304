#pragma once

#include <optional>

#include <QList>
#include <QString>

#include <nlohmann/json_fwd.hpp>

namespace bw {

// The service's sample-data template. Ids are template ids; the rows written
// for a user prefix each with the user id and "_".
struct FolderTemplate
{
    QString templateId;
    QString folderName;
    std::optional<QString> parentTemplateId;
    QStringList ancestors; // template ids, empties already dropped
    QString describe;
    qint64 level = 1;
    qint64 type = 0;
    QString noteType = QStringLiteral("qa");
    qint64 noteAmount = 0;
    qint64 childFolderAmount = 0;

    // Throws platform::JsonReadError for a value of the wrong kind.
    [[nodiscard]] static FolderTemplate fromJson(const nlohmann::ordered_json& json);
};

struct NoteCardTemplate
{
    QString templateId;
    QString folderTemplateId;
    QString cardType; // inferred from the title when the template gives none
    QString title;
    QString answer;
    std::optional<QString> extra; // the object's JSON text

    [[nodiscard]] static NoteCardTemplate fromJson(const nlohmann::ordered_json& json);
};

struct PlanTemplate
{
    QString templateId;
    QString planName;
    QString stages = QStringLiteral("[]"); // as jsonEncodeStages writes it
    QString planType = QStringLiteral("ebbinghaus");
    double targetR = 0.9;

    [[nodiscard]] static PlanTemplate fromJson(const nlohmann::ordered_json& json);
};

struct PlanTaskTemplate
{
    QString templateId;
    QString planTemplateId;
    QString folderTemplateId;
    qint64 currentStage = 0;
    qint64 nextReviewDelayDays = 1;

    [[nodiscard]] static PlanTaskTemplate fromJson(const nlohmann::ordered_json& json);
};

struct TemplateData
{
    QList<FolderTemplate> folders;
    QList<NoteCardTemplate> noteCards;
    QList<PlanTemplate> plans;
    QList<PlanTaskTemplate> planTasks;

    // Lists that are not arrays read as empty; unreadable elements are skipped.
    [[nodiscard]] static TemplateData fromJson(const nlohmann::ordered_json& json);
    // Every template id of the four lists.
    [[nodiscard]] QStringList allTemplateIds() const;
};

struct DefaultDataTemplate
{
    qint64 version = 0;
    std::optional<TemplateData> data; // none when "template" is not an object

    // Throws platform::JsonReadError when "version" is present but not an integer.
    [[nodiscard]] static DefaultDataTemplate fromJson(const nlohmann::ordered_json& json);
};

// "[]" or "[{..},{..}]": each stage's entries in their order, no spaces.
[[nodiscard]] QString jsonEncodeStages(const nlohmann::ordered_json& stages);

// "question" when the title contains 问题, "answer" when it contains 答案, else "supplement".
[[nodiscard]] QString inferCardType(const QString& title);

} // namespace bw
