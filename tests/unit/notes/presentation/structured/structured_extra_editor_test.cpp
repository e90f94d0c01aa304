/*
 * Types and clicks in the editors for a card's structured data and compares the JSON they report
 * with the expected text. Each edit reports the whole object anew, while opening an editor reports
 * nothing, even when the stored data had to be repaired to be shown. The fixture collects the
 * reports in order, so the tests check both the last one and how many there were. The last test
 * covers the function that picks an editor by card type.
 */
#include <memory>
#include <optional>
#include <vector>

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/features/notes/presentation/structured/choice_extra_editor.h"
#include "app/features/notes/presentation/structured/fill_blank_extra_editor.h"
#include "app/features/notes/presentation/structured/item_extra_editor.h"
#include "app/features/notes/presentation/structured/structured_extra_editor.h"
#include "app/shared/card_extra/card_extra.h"

using namespace Qt::StringLiterals;

namespace bw {
namespace {

using platform::Json;

// Records what an editor reports; the editor lives as long as the fixture.
class ExtraEditorTest : public ::testing::Test
{
protected:
    std::function<void(const Json&)> recorder()
    {
        return [this](const Json& value) { reports.push_back(value.dump()); };
    }
    // Null stands for a note without stored data. Each call deletes the editor made by the call
    // before, so older pointers must not be used afterwards.
    template <typename Editor>
    Editor* make(const char* stored)
    {
        std::optional<Json> extra;
        if (stored)
            extra = Json::parse(stored);
        auto* editor = new Editor(extra, recorder(), true);
        m_holder.reset(editor);
        editor->resize(480, 600);
        editor->show();
        return editor;
    }
    [[nodiscard]] std::string last() const { return reports.empty() ? std::string() : reports.back(); }

    std::vector<std::string> reports;

private:
    // Declared after the reports, so the editor is destroyed first and its callback cannot reach a
    // dead vector.
    std::unique_ptr<QWidget> m_holder;
};

// Builds the text a choice editor should report. Keys follow the position, so the texts b1 and c1
// get A and B whatever they were called in the stored data. A null correct gives an empty array,
// any other value an array of one.
std::string choice(const std::vector<std::string>& texts, const char* correct, const char* analysis = "")
{
    Json options = Json::array();
    for (size_t i = 0; i < texts.size(); ++i)
        options.push_back(Json{{"key", std::string(1, char('A' + i))}, {"text", texts[i]}});
    Json out = {{"options", options}, {"correct", correct ? Json::array({correct}) : Json::array()}};
    out["multiple"] = false;
    out["analysis"] = analysis;
    return out.dump();
}

using ChoiceEditorTest = ExtraEditorTest;

TEST_F(ChoiceEditorTest, UntouchedNewNoteReportsNothingAndAnEditWritesTheWholeObject)
{
    const std::optional<Json> defaults = defaultCardExtra(u"choice"_s);
    // Built by hand because make passes true as the last argument. The local owner deletes the
    // editor before the fixture's reports go away.
    auto* editor = new ChoiceExtraEditor(defaults, recorder(), false);
    std::unique_ptr<QWidget> owner(editor);
    EXPECT_TRUE(reports.empty());
    ASSERT_EQ(editor->optionCount(), 4);
    EXPECT_EQ(editor->optionField(2)->placeholderText(), u"选项 C 内容"_s);
    // The value can be read without an edit and then equals the defaults unchanged.
    EXPECT_EQ(editor->value().dump(), defaults->dump());

    QTest::keyClicks(editor->optionField(1), u"CO2"_s);
    ASSERT_EQ(reports.size(), 3u); // one per typed character
    EXPECT_EQ(last(), choice({"", "CO2", "", ""}, nullptr));
    QTest::keyClicks(editor->analysisField(), u"!"_s);
    EXPECT_EQ(last(), choice({"", "CO2", "", ""}, nullptr, "!"));
}

TEST_F(ChoiceEditorTest, StoredCorrectKeyMarksItsOption)
{
    struct Case
    {
        const char* stored;
        int options;
        std::optional<int> chosen;
        std::string afterEdit; // after typing "x" into the first option
    };
    // The first case names a key that no option has, so nothing is marked. The second stores the
    // key as a bare string, which is accepted but written back as an array. In the fifth neither
    // entry is an option with text, so four empty ones open, the mark is lost and the analysis
    // stays. In the last the options have no keys, so they are lettered by position and the
    // lower-case b finds the second.
    const Case cases[] = {
        {R"({"options":[{"key":"A","text":"a1"},{"key":"B","text":"b1"}],"correct":["C"]})", 2, std::nullopt,
         choice({"a1x", "b1"}, nullptr)},
        {R"({"options":[{"key":"A","text":"a1"},{"key":"B","text":"b1"}],"correct":"B"})", 2, 1,
         choice({"a1x", "b1"}, "B")},
        // Lower-case keys are re-lettered and the mark stays on its option.
        {R"({"options":[{"key":"a","text":"a1"},{"key":"b","text":"b1"}],"correct":["a"]})", 2, 0,
         choice({"a1x", "b1"}, "A")},
        // An option without text is dropped; the mark follows the one it named.
        {R"({"options":[{"key":"A","text":3},{"key":"B","text":"b1"},{"key":"C","text":"c1"}],"correct":["C"]})", 2, 1,
         choice({"b1x", "c1"}, "B")},
        {R"({"options":[{"key":"A","text":null},"B"],"correct":["A"],"analysis":"why"})", 4, std::nullopt,
         choice({"x", "", "", ""}, nullptr, "why")},
        {R"({"options":[{"text":"p"},{"text":"q"}],"correct":["b"]})", 2, 1, choice({"px", "q"}, "B")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        reports.clear();
        auto* editor = make<ChoiceExtraEditor>(c.stored);
        EXPECT_TRUE(reports.empty());
        ASSERT_EQ(editor->optionCount(), c.options);
        EXPECT_EQ(editor->chosenIndex(), c.chosen);
        // An absent choice equals no index, so with nothing chosen each chip must be unselected.
        for (int i = 0; i < c.options; ++i)
            EXPECT_EQ(editor->chip(i)->property("selected").toBool(), c.chosen == i);
        // The cursor of a filled line edit stands at its end, so a1 becomes a1x. The edit is
        // needed to see the repaired data, as opening reports nothing.
        QTest::keyClicks(editor->optionField(0), u"x"_s);
        EXPECT_EQ(last(), c.afterEdit);
    }
}

TEST_F(ChoiceEditorTest, RemovingAnOptionKeepsTheMarkOnItsOption)
{
    const std::string abc = choice({"a1", "b1", "c1"}, "B");
    auto* editor = make<ChoiceExtraEditor>(abc.c_str());
    // The mark is on b1 at index 1. With a1 gone, b1 moves to index 0, so the reported key changes
    // from B to A while the marked text stays the same.
    QTest::mouseClick(editor->removeButton(0), Qt::LeftButton);
    EXPECT_EQ(last(), choice({"b1", "c1"}, "A"));
    EXPECT_EQ(editor->optionCount(), 2);
    EXPECT_EQ(editor->optionField(0)->placeholderText(), u"选项 A 内容"_s);
    // Two left: no more removals.
    EXPECT_FALSE(editor->removeButton(0)->isEnabled());
    QTest::mouseClick(editor->removeButton(1), Qt::LeftButton);
    // Still the one report of the first removal: the click on the disabled button added none.
    EXPECT_EQ(reports.size(), 1u);

    // Removing the marked option clears the mark.
    reports.clear();
    // The temporary string lives until the whole statement ends, and make has parsed it by then.
    editor = make<ChoiceExtraEditor>(choice({"a1", "b1", "c1"}, "C").c_str());
    QTest::mouseClick(editor->removeButton(2), Qt::LeftButton);
    EXPECT_EQ(last(), choice({"a1", "b1"}, nullptr));
    // Removing after the mark leaves it.
    editor = make<ChoiceExtraEditor>(choice({"a1", "b1", "c1"}, "A").c_str());
    QTest::mouseClick(editor->removeButton(1), Qt::LeftButton);
    EXPECT_EQ(last(), choice({"a1", "c1"}, "A"));
}

TEST_F(ChoiceEditorTest, ChipsToggleAndAddStopsAtTwentySix)
{
    auto* editor = make<ChoiceExtraEditor>(nullptr);
    QTest::mouseClick(editor->chip(3), Qt::LeftButton);
    EXPECT_EQ(last(), choice({"", "", "", ""}, "D"));
    // A second click on the marked chip takes the mark away, so a question can be left without a
    // correct answer.
    QTest::mouseClick(editor->chip(3), Qt::LeftButton);
    EXPECT_EQ(last(), choice({"", "", "", ""}, nullptr));
    QTest::mouseClick(editor->chip(1), Qt::LeftButton);
    QTest::mouseClick(editor->chip(2), Qt::LeftButton);
    // Choosing C after B replaces the mark, as only one key is written.
    EXPECT_EQ(last(), choice({"", "", "", ""}, "C"));

    reports.clear();
    while (editor->optionCount() < 26)
        QTest::mouseClick(editor->addOptionButton(), Qt::LeftButton);
    // From 4 options to 26 takes 22 clicks, with one report each.
    EXPECT_EQ(reports.size(), 22u);
    EXPECT_EQ(editor->optionField(25)->placeholderText(), u"选项 Z 内容"_s);
    EXPECT_EQ(editor->chip(25)->text(), u"Z"_s);
    // The button stays enabled at the limit, but the click below adds no option and reports
    // nothing.
    EXPECT_TRUE(editor->addOptionButton()->isEnabled());
    QTest::mouseClick(editor->addOptionButton(), Qt::LeftButton);
    EXPECT_EQ(editor->optionCount(), 26);
    EXPECT_EQ(reports.size(), 22u);
    EXPECT_EQ(editor->chosenIndex(), 2);
}

using FillBlankEditorTest = ExtraEditorTest;

TEST_F(FillBlankEditorTest, EditsOnlyTheFirstAnswerAndKeepsTheRest)
{
    auto* editor = make<FillBlankExtraEditor>(
        R"({"blanks":[{"answers":["x","y"],"hint":"h1"},7,{"answers":[null],"hint":"h2"}]})");
    EXPECT_TRUE(reports.empty());
    // Three entries are stored, but the number 7 is no blank and is dropped. The null answer of
    // the last one is shown as empty text and later written as an empty string.
    ASSERT_EQ(editor->blankCount(), 2);
    EXPECT_EQ(editor->answerField(0)->text(), u"x"_s);
    EXPECT_EQ(editor->answerField(1)->text(), QString());
    EXPECT_EQ(editor->answerField(0)->placeholderText(), u"该空答案"_s);
    // The label is picked by its place among the editor's labels, so a label added before it would
    // shift this index.
    EXPECT_EQ(editor->findChildren<QLabel*>().at(2)->text(), u"第 2 空"_s);

    QTest::keyClicks(editor->answerField(0), u"z"_s);
    // Only the first answer has a field. The second answer y and the hints are carried through the
    // edit untouched.
    EXPECT_EQ(last(), R"({"blanks":[{"answers":["xz","y"],"hint":"h1"},{"answers":[""],"hint":"h2"}]})");
    QTest::mouseClick(editor->removeButton(0), Qt::LeftButton);
    EXPECT_EQ(last(), R"({"blanks":[{"answers":[""],"hint":"h2"}]})");
    EXPECT_FALSE(editor->removeButton(0)->isEnabled());
}

TEST_F(FillBlankEditorTest, MissingOrEmptyBlanksOpenOneEmptyBlank)
{
    // The cast gives the list one element type; a bare nullptr would keep it from being deduced.
    for (const char* stored : {static_cast<const char*>(nullptr), R"({"blanks":[]})", R"({"blanks":"x"})"}) {
        SCOPED_TRACE(stored ? stored : "null");
        reports.clear();
        auto* editor = make<FillBlankExtraEditor>(stored);
        ASSERT_EQ(editor->blankCount(), 1);
        EXPECT_FALSE(editor->removeButton(0)->isEnabled());
        // The one blank cannot be removed until this click has added a second.
        QTest::mouseClick(editor->addBlankButton(), Qt::LeftButton);
        EXPECT_EQ(last(), R"({"blanks":[{"answers":[""],"hint":""},{"answers":[""],"hint":""}]})");
        EXPECT_TRUE(editor->removeButton(0)->isEnabled());
    }
}

using ItemEditorTest = ExtraEditorTest;

TEST_F(ItemEditorTest, WritesOnlyTheHint)
{
    auto* editor = make<ItemExtraEditor>(R"({"hint":"先想","other":1})");
    EXPECT_TRUE(reports.empty());
    EXPECT_EQ(editor->hintField()->toPlainText(), u"先想"_s);
    EXPECT_EQ(editor->hintField()->placeholderText(), u"回忆时展示的提示语"_s);
    QTest::keyClicks(editor->hintField(), u"?"_s);
    // A plain text edit starts with its cursor at the beginning, so the typed character comes
    // before the stored text. The unknown key is gone, since the object is rebuilt from the hint
    // alone.
    EXPECT_EQ(last(), R"({"hint":"?先想"})");
}

TEST(BuildStructuredExtraEditor, PicksTheEditorOfTheCardType)
{
    const std::pair<const char*, const char*> types[] = {{"choice", "choiceExtraEditor"},
                                                         {"fill_blank", "fillBlankExtraEditor"},
                                                         {"item", "itemExtraEditor"},
                                                         {"question", ""},
                                                         {"answer", ""}};
    for (const auto& [type, name] : types) {
        std::unique_ptr<QWidget> editor(buildStructuredExtraEditor(
            QString::fromLatin1(type), std::nullopt, [](const Json&) {}, true));
        EXPECT_EQ(editor->objectName(), QString::fromLatin1(name)) << type;
        // Types without a structured part still give a widget and not null. Its size is fixed at
        // zero, so a caller can add it to a layout without a special case.
        if (*name == '\0') {
            EXPECT_EQ(editor->minimumSize(), QSize(0, 0));
            EXPECT_EQ(editor->maximumSize(), QSize(0, 0));
        }
    }
}

} // namespace
} // namespace bw
