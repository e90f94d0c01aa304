// The note editor's screens over a temporary database with one sample note per type.
#include <memory>

#include <QApplication>
#include <QEnterEvent>
#include <QImage>
#include <QPainter>
#include <QTest>

#include <nlohmann/json.hpp>

#include "app/components/editor/cached_resizable_image.h"
#include "app/core/database/database_service.h"
#include "app/features/notes/application/folder_notifier.h"
#include "app/features/notes/application/note_card_notifier.h"
#include "app/features/notes/application/note_repository_provider.h"
#include "app/features/notes/application/notes_data_version.h"
#include "app/features/notes/presentation/editor/desktop_editor_view.h"
#include "app/features/review/application/pending_tasks_notifier.h"
#include "app/features/review/application/plan_notifier.h"
#include "app/features/review/application/review_notifier.h"
#include "app/features/review/application/review_task_gateway.h"
#include "app/features/review/data/review_repository_impl.h"
#include "platform/state/provider_scope.h"
#include "tools/screenshot/screen_data.h"
#include "tools/screenshot/screenshot_screens.h"

namespace bw::tools {

namespace {

using namespace Qt::StringLiterals;
using Json = nlohmann::ordered_json;

// Paints a small gradient with a disc and a caption and returns it as a base64 PNG data URI. The
// sample answer embeds that string in its own text, so the picture screens need no image file
// beside the database.
QString picture()
{
    QImage image(520, 260, QImage::Format_ARGB32);
    QPainter p(&image);
    QLinearGradient g(0, 0, 520, 260);
    g.setColorAt(0, QColor(0x22, 0xC5, 0x5E));
    g.setColorAt(1, QColor(0x0E, 0xA5, 0xE9));
    p.fillRect(image.rect(), g);
    p.setBrush(QColor(0xFD, 0xE0, 0x47));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPointF(400, 80), 36, 36);
    p.setPen(Qt::white);
    p.setFont(QFont(QString(), 22));
    p.drawText(image.rect(), Qt::AlignCenter, u"叶绿体结构示意"_s);
    // The painter has to let go of the image before it is encoded, because Qt expects painting on
    // an image to be finished before its pixels are used elsewhere.
    p.end();
    return u"data:image/png;base64,"_s + pngBase64(image);
}

// Stores a note as a row of the folders table: type 1 together with a note_type. The row carries
// no content of its own, so seed() follows each call with insertCard() calls that name the same
// id.
void note(const char* id, const char* title, const char* noteType)
{
    DatabaseService::insert(u"folders"_s,
                            Json{{"id", id},
                                 {"user_id", "u1"},
                                 {"folder_name", title},
                                 {"parent_id", "root"},
                                 {"type", 1},
                                 {"note_type", noteType},
                                 {"create_time", 1000},
                                 {"update_time", 1000}});
}

void seed()
{
    // The plan is flagged as the selected default, which the new-note screen is meant to show. The
    // stages value is JSON text holding an empty array, not a JSON array.
    DatabaseService::insert(u"plans"_s,
                            Json{{"id", "p4"},
                                 {"user_id", "u1"},
                                 {"plan_name", "计划"},
                                 {"stages", "[]"},
                                 {"plan_type", "fsrs7"},
                                 {"target_r", 0.9},
                                 {"version", 1},
                                 {"is_selected_default", 1},
                                 {"create_time", 1000},
                                 {"update_time", 1000}});
    // The cards go in as question, answer, supplement. The glow and image screens reach the answer
    // as card 1, so putting another card ahead of it would make them act on the wrong one.
    note("nqa", "光合作用的两个阶段", "qa");
    insertCard("nqa", "question",
               u"# 光合作用的两个阶段\n\n光合作用分为哪**两个阶段**？各自发生在叶绿体的什么部位？\n"_s);
    insertCard("nqa", "answer",
               u"1. 光反应：类囊体薄膜上\n\n1. 暗反应（卡尔文循环）：叶绿体基质中\n\n![]("_s + picture() + u")\n"_s,
               nullptr, nullptr, true);
    insertCard("nqa", "supplement", u"光反应为暗反应提供 ATP 和 NADPH。\n"_s, nullptr, "易错点");
    note("nchoice", "最小的质数", "choice");
    // The correct list holds option keys, not option texts: "C" points at the option whose text is
    // 2. It stays an array even here, where multiple is false and there is one right answer.
    insertCard("nchoice", "choice", u"下列哪个数是**最小的质数**？\n"_s,
               Json{{"options",
                     Json::array({Json{{"key", "A"}, {"text", "0"}}, Json{{"key", "B"}, {"text", "1"}},
                                  Json{{"key", "C"}, {"text", "2"}}, Json{{"key", "D"}, {"text", "3"}}})},
                    {"correct", Json::array({"C"})},
                    {"multiple", false},
                    {"analysis", "质数是大于 1 且只有 1 和它本身两个因数的自然数。"}});
    note("nfill", "光合作用的场所", "fill_blank");
    // The text has two ___ gaps and the blanks array has two entries, written in the same order.
    // Add or remove both together. The second entry has an empty hint, so the screen covers a
    // blank with a hint and one without.
    insertCard("nfill", "fill_blank", u"光合作用的场所是 ___，暗反应发生在 ___ 中。\n"_s,
               Json{{"blanks",
                     Json::array({Json{{"answers", Json::array({"叶绿体"})}, {"hint", "细胞器"}},
                                  Json{{"answers", Json::array({"叶绿体基质"})}, {"hint", ""}}})}});
    note("nitem", "静夜思", "item");
    insertCard("nitem", "item", u"床前明月光，疑是地上霜。\n\n举头望明月，低头思故乡。\n"_s,
               Json{{"hint", "李白 · 五言绝句"}});
}

// Prepares the scope an editor is built from: a signed-in user, the sample rows, and providers
// that work on local repositories as user u1, the same id the rows carry. editorScreen() calls it
// before constructing the view, so the view finds the overrides in place.
void installEditorData(platform::ProviderScope& scope)
{
    fakeSignedIn(scope);
    // std::exchange returns the old value while setting the new one: false on the first call, so
    // seed() runs, and true from then on. Without the flag, each further screen in the process
    // would insert the same fixed ids again.
    static bool seeded = false;
    if (!std::exchange(seeded, true))
        seed();
    const QString user = u"u1"_s;
    auto repo = std::make_shared<ReviewRepositoryImpl>(nullptr, nullptr, ReviewRepositoryOptions{});
    // The lambdas hold the repository by shared pointer, so it lives as long as any notifier that
    // keeps a copy of this access. The inner conversion turns the implementation pointer into one
    // to the interface.
    ReviewStateAccess access{.currentUserId = [user] { return user; },
                             .repository = [repo] { return std::shared_ptr<ReviewRepository>(repo); }};
    std::shared_ptr<NoteRepository> notes = localNoteRepository();
    // One version object goes both to its own provider and to the folder notifier below. Separate
    // objects would let the two disagree about whether the notes have changed.
    auto version = std::make_shared<NotesDataVersion>(0);
    scope.overrideWithValue(noteRepositoryProvider, notes);
    scope.overrideWithValue(notesDataVersionProvider, version);
    scope.overrideWith(noteCardProvider,
                       [notes, user](platform::Ref&) { return std::make_shared<NoteCardNotifier>(notes, user); });
    scope.overrideWith(folderProvider, [notes, user, version](platform::Ref&) {
        return std::make_shared<FolderNotifier>(notes, user, version);
    });
    scope.overrideWith(planProvider,
                       [access](platform::Ref&) { return std::make_shared<PlanNotifier>(access, [] {}); });
    // The second argument receives a continuation and runs it at once. Dropping the call to done()
    // would leave the work that follows it undone.
    scope.overrideWith(reviewProvider, [access](platform::Ref&) {
        return std::make_shared<ReviewNotifier>(access, [](std::function<void()> done) { done(); });
    });
    scope.overrideWith(pendingTasksProvider,
                       [access](platform::Ref&) { return std::make_shared<PendingTasksNotifier>(access); });
    scope.overrideWith(reviewTaskGatewayProvider, [repo, user](platform::Ref&) {
        return std::make_shared<ReviewTaskGateway>(
            ReviewTaskGateway::Access{.currentUserId = [user] { return user; }, .repository = [repo] { return repo; }});
    });
}

// The cast is unchecked. It holds because the build step in editorScreen() returns the editor
// itself as the screen, so wrapping the editor in another widget would break it.
DesktopEditorView* editorOf(QWidget* screen)
{
    return static_cast<DesktopEditorView*>(screen);
}

// Makes one editor screen from a build step and a settling step. A stored note is chosen by noteId
// with no type; a new note has no id and a type instead. The optional then step runs last, on a
// loaded editor.
ScreenshotScreen editorScreen(const QString& name, const QString& description, std::optional<QString> noteId,
                              std::optional<NoteType> type, std::function<void(DesktopEditorView&)> then = {})
{
    return {name, description,
            [noteId, type](platform::ProviderScope& scope, QWidget* window) -> QWidget* {
                installEditorData(scope);
                return new DesktopEditorView(
                    scope, u"root"_s, noteId, type, [] {}, {u"生物"_s, u"第五章 光合作用"_s}, window);
            },
            [then](QWidget* screen) {
                // The wait keeps the event loop running and ends as soon as loading is over, or
                // after 5000 ms. Its result is dropped, so after a timeout the remaining steps
                // still run.
                DesktopEditorView& view = *editorOf(screen);
                (void)QTest::qWaitFor([&view] { return !view.isLoading(); }, 5000);
                QTest::qWait(300); // pictures decode off the UI thread
                // Most screens pass no extra step, and calling an empty std::function would throw.
                if (then)
                    then(view);
            }};
}

} // namespace

std::vector<ScreenshotScreen> notesEditorScreens()
{
    return {
        editorScreen(u"notes-editor-qa"_s, u"a stored question-and-answer note with an AI answer and a supplement"_s,
                     u"nqa"_s, std::nullopt),
        editorScreen(u"notes-editor-choice"_s, u"a stored single-choice note with its options and answer"_s,
                     u"nchoice"_s, std::nullopt),
        editorScreen(u"notes-editor-fill"_s, u"a stored fill-in-the-blank note with two blanks"_s, u"nfill"_s,
                     std::nullopt),
        editorScreen(u"notes-editor-item"_s, u"a stored recitation note with its hint"_s, u"nitem"_s, std::nullopt),
        editorScreen(u"notes-editor-new"_s, u"a new question-and-answer note: placeholders, the default plan"_s,
                     std::nullopt, NoteType::qa),
        editorScreen(u"notes-editor-glow"_s, u"the answer card active (its glow), typed into: the status is unsaved"_s,
                     u"nqa"_s, std::nullopt,
                     [](DesktopEditorView& view) {
                         const QString answer = view.cards().at(1).id.value_or(QString());
                         view.setActiveCard(answer);
                         EditorState* state = view.editorStateOf(answer);
                         // The caret is placed inside the existing text first, so the typed
                         // character lands at offset 2 of the answer and turns the note into one
                         // with unsaved changes.
                         state->setSelection(EditorSelection::caret(2));
                         state->insertText(u"在"_s, false);
                     }),
        editorScreen(u"notes-editor-image"_s, u"an image in the answer card with its handles under the pointer"_s,
                     u"nqa"_s, std::nullopt,
                     [](DesktopEditorView& view) {
                         const QString answer = view.cards().at(1).id.value_or(QString());
                         view.setActiveCard(answer);
                         // The lookup stays within the answer's section and takes the first image
                         // there; the sample answer has just one. If no image widget exists yet,
                         // the screen is left without the handles.
                         if (auto* image = view.sectionOf(answer)->findChild<CachedResizableImage*>()) {
                             // The enter event is made by hand, so the look doesn't depend on
                             // where the real pointer is. sendEvent delivers it before returning,
                             // which is why an event on the stack is enough.
                             QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), image->mapToGlobal(QPointF(10, 10)));
                             QApplication::sendEvent(image, &enter);
                         }
                     }),
        editorScreen(u"notes-editor-unsaved"_s, u"leaving with unsaved changes: the question"_s, u"nitem"_s,
                     std::nullopt,
                     [](DesktopEditorView& view) {
                         // The recitation note has a single card, so index 0 is the one to edit.
                         EditorState* state = view.editorStateOf(view.cards().at(0).id.value_or(QString()));
                         state->setSelection(EditorSelection::caret(0));
                         state->insertText(u"《静夜思》"_s, false);
                         // Closing comes after the insertion because the question about unsaved
                         // changes needs a change to ask about.
                         view.closeEditor();
                     }),
    };
}

} // namespace bw::tools
