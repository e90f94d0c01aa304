// The versioned sample-data template.
#include "tests/support/fake_service/fake_default_data.h"
#include "tests/support/fake_service/fake_routes.h"

namespace bw::test {

// The rows refer to each other by templateId: tpl_note names tpl_theme as parent and ancestor,
// tpl_card and tpl_task name tpl_note, and tpl_task also names tpl_plan. Renaming an id means
// changing its references too, and childFolderAmount 1 has to match the one note under the theme.
Json sampleDefaultDataTemplate(int version)
{
    // The lists are built with Json::array because the library turns a brace list made up of
    // string-led pairs into an object, which is what the outer braces rely on.
    return Json{
        {"version", version},
        {"template",
         {{"folders",
           Json::array({Json{{"templateId", "tpl_theme"},
                             {"folderName", "入门主题"},
                             {"level", 1},
                             {"type", 0},
                             {"childFolderAmount", 1}},
                        Json{{"templateId", "tpl_note"},
                             {"folderName", "入门笔记"},
                             {"parentTemplateId", "tpl_theme"},
                             {"ancestors", Json::array({"tpl_theme"})},
                             {"level", 2},
                             {"type", 1}}})},
          {"noteCards",
           Json::array({Json{{"templateId", "tpl_card"},
                             {"folderTemplateId", "tpl_note"},
                             {"title", "问题"},
                             {"answer", "示例问题"}}})},
          {"plans",
           Json::array({Json{{"templateId", "tpl_plan"},
                             {"planName", "入门计划"},
                             {"stages", Json::array({Json{{"value", 1}, {"unit", "day"}}})}}})},
          {"planTasks",
           Json::array({Json{
               {"templateId", "tpl_task"}, {"planTemplateId", "tpl_plan"}, {"folderTemplateId", "tpl_note"}}})}}}};
}

FakeDefaultData::FakeDefaultData()
    : data(sampleDefaultDataTemplate(1))
{
}

namespace {

FakeReply getTemplate(FakeServiceState& state, const FakeRequest&)
{
    auto& part = state.part<FakeDefaultData>();
    ++part.fetchCount;
    // envelopeOk takes its data by value, so the reply carries a copy and the template stays in
    // place for the next fetch.
    return envelopeOk(part.data);
}

} // namespace

void registerDefaultDataRoutes(FakeRouter& router)
{
    // Guests have no token, so the template is served with or without one.
    router.add("GET", "/api/default-data/template", FakeAuth::none, getTemplate);
}

} // namespace bw::test
