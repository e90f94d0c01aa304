// The note editor over a temporary database, its card writes going to the
// loopback fake service, which holds the same notes. Two notes: three cards
// of 2,000 characters each and two images, and three cards of 20,000
// characters each.
//   NoteEditorOpen/chars:N: from creating the editor to its first complete
//   frame, the images decoded (targets: under 100 ms for 2,000, under 300 ms
//   for 20,000).
//   NoteEditorSave/chars:N: one typed character, then a save until it reports
//   back (target: under 50 ms for 20,000).
//   NoteEditorKeystroke: one typed character at the end of a question of
//   3,000 lines in one paragraph (70,000 characters), the footer's counts
//   told and the card repainted, as the editor does at each key (target:
//   under 16 ms).
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QUuid>
#include <QVBoxLayout>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "app/components/images/image_box.h"
#include "app/core/database/database_service.h"
#include "app/core/network/network_providers.h"
#include "app/core/network/response_interceptor.h"
#include "app/features/auth/application/auth_notifier.h"
#include "app/features/auth/application/auth_providers.h"
#include "app/features/notes/application/folder_notifier.h"
#include "app/features/notes/application/note_card_notifier.h"
#include "app/features/notes/application/note_repository_provider.h"
#include "app/features/notes/application/notes_data_version.h"
#include "app/features/notes/data/folder_api_service.h"
#include "app/features/notes/data/folder_server.h"
#include "app/features/notes/data/note_card_api_service.h"
#include "app/features/notes/data/note_card_server.h"
#include "app/features/notes/data/note_repository_impl.h"
#include "app/features/notes/presentation/editor/desktop_editor_view.h"
#include "app/features/review/application/pending_tasks_notifier.h"
#include "app/features/review/application/plan_notifier.h"
#include "app/features/review/application/review_notifier.h"
#include "app/features/review/application/review_task_gateway.h"
#include "app/features/review/data/review_repository_impl.h"
#include "platform/core/paths.h"
#include "platform/http/http_client.h"
#include "platform/state/provider_scope.h"
#include "platform/state/worker_pool.h"
#include "tests/support/fake_service/fake_service.h"
#include "tests/support/fake_service/fake_sync_store.h"

namespace {

using namespace Qt::StringLiterals;
using Json = nlohmann::ordered_json;

// Times opening, saving and typing in a real DesktopEditorView held by one EditorBench, which the
// first benchmark to run builds and the others share. Its constructor makes the HTTP client and
// the repositories, overrides the providers with them, then lets seed() write each note both to
// the local database and to the fake service. The benchmarks get a view from open(), which pumps
// the event loop until the note is loaded and painted, and delete it before they return, as all
// views go into the same window. Images are put into the card text as data URLs, so their bytes
// travel with the note.
QString imageSource(const QColor& colour)
{
    QImage image(640, 360, QImage::Format_ARGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return u"data:image/png;base64,"_s + QString::fromLatin1(bytes.toBase64());
}

// Repeats whole lines, each with a blank line after it, so the text ends at the first length that
// reaches `characters` and not in the middle of a Markdown mark. The first line seeded has 36
// characters, 38 with its breaks: for 2,000 that makes 53 copies and 2,014 characters.
QString cardText(const QString& line, int characters, const QString& image = {})
{
    QString text;
    while (text.size() < characters)
        text += line + u"\n\n"_s;
    // Added after the length is reached, so the base64 text of an image comes on top of
    // `characters` and doesn't shorten the prose.
    if (!image.isEmpty())
        text += u"![]("_s + image + u")\n"_s;
    return text;
}

// The database, the fake service and the holders the editor reads.
struct EditorBench
{
    // Members are destroyed from the last to the first, and the order here relies on it: the
    // window goes with its views while the scope they were given still exists, then the scope,
    // then the service, and the temporary folder last.
    QTemporaryDir documents;
    bw::test::FakeService fake;
    bw::platform::ProviderScope scope;
    QWidget window;
    std::string userId; // the fake's account, which owns the notes on both sides

    EditorBench()
    {
        // Must come before seed(), whose inserts are the first use of the database here; set
        // later, the rows would go to another folder.
        bw::platform::setDocumentsDirOverride(documents.path());
        std::string token;
        // The id and the token are taken out here because the rest of the constructor needs both:
        // the id goes into each seeded row and into the signed-in account, the token into the
        // client's header.
        fake.withState([&](bw::test::FakeServiceState& s) {
            userId = s.userForPhone("13800000000").id;
            token = s.openSession(userId).accessToken;
        });
        const QString user = QString::fromStdString(userId);
        const QString base = QString::fromStdString(fake.baseUrl());
        auto options = bw::serviceClientOptions(base, {});
        // Set before the client is made from these options, so its requests carry the session
        // opened above.
        options.headers.set(u"Authorization"_s, u"Bearer "_s + QString::fromStdString(token));
        auto client = std::make_shared<bw::platform::http::HttpClient>(options);
        client->addInterceptor(std::make_shared<bw::ResponseInterceptor>());
        auto open = [] { return true; };
        std::shared_ptr<bw::NoteRepository> notes = std::make_shared<bw::NoteRepositoryImpl>(
            std::make_shared<bw::FolderServer>(std::make_shared<bw::FolderApiService>(client, base), open),
            std::make_shared<bw::NoteCardServer>(
                std::make_shared<bw::NoteCardApiService>(client, base),
                [] { return QUuid::createUuid().toString(QUuid::WithoutBraces); }, open));
        auto reviews = std::make_shared<bw::ReviewRepositoryImpl>(nullptr, nullptr, bw::ReviewRepositoryOptions{});
        bw::ReviewStateAccess access{
            .currentUserId = [user] { return user; },
            .repository = [reviews] { return std::shared_ptr<bw::ReviewRepository>(reviews); }};
        // One object for two readers: the version provider hands it out and the folder notifier
        // below is given the same one. With two separate objects, a change made through one would
        // not be seen through the other.
        auto version = std::make_shared<bw::NotesDataVersion>(0);
        bw::User account;
        account.id = user;
        auto auth = std::make_shared<bw::AuthNotifier>(bw::AuthState::authenticated(account));
        scope.overrideWithValue(bw::authProvider, auth);
        // The notifier is built from a reference to `auth`, so the lambda holds the shared pointer
        // as well.
        scope.overrideWith(bw::currentUserProvider,
                           [auth](bw::platform::Ref&) { return std::make_shared<bw::CurrentUserNotifier>(*auth); });
        scope.overrideWithValue(bw::noteRepositoryProvider, notes);
        scope.overrideWithValue(bw::notesDataVersionProvider, version);
        scope.overrideWith(bw::noteCardProvider, [notes, user](bw::platform::Ref&) {
            return std::make_shared<bw::NoteCardNotifier>(notes, user);
        });
        scope.overrideWith(bw::folderProvider, [notes, user, version](bw::platform::Ref&) {
            return std::make_shared<bw::FolderNotifier>(notes, user, version);
        });
        scope.overrideWith(bw::planProvider,
                           [access](bw::platform::Ref&) { return std::make_shared<bw::PlanNotifier>(access, [] {}); });
        // The second argument runs its callback at once, in the same call, with no wait in
        // between.
        scope.overrideWith(bw::reviewProvider, [access](bw::platform::Ref&) {
            return std::make_shared<bw::ReviewNotifier>(access, [](std::function<void()> done) { done(); });
        });
        scope.overrideWith(bw::pendingTasksProvider,
                           [access](bw::platform::Ref&) { return std::make_shared<bw::PendingTasksNotifier>(access); });
        scope.overrideWith(bw::reviewTaskGatewayProvider, [reviews, user](bw::platform::Ref&) {
            return std::make_shared<bw::ReviewTaskGateway>(bw::ReviewTaskGateway::Access{
                .currentUserId = [user] { return user; }, .repository = [reviews] { return reviews; }});
        });
        // Both sides have to hold the notes before the first open(), so they are written while the
        // window is still empty. This also keeps the seeding out of every measured time.
        seed();
        scope.attachTo(&window);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        window.resize(1280, 820);
        window.show();
    }

    // A note with its cards, stored locally and held by the service.
    void seedNote(const std::string& noteId, const std::vector<QString>& texts)
    {
        // Local rows use the column names with underscores; the service's copy below says the same
        // in camel case. A field changed in one has to be changed in the other, or the two sides
        // no longer hold the same note.
        const Json folder{{"id", noteId}, {"user_id", userId},   {"folder_name", "细胞"},
                          {"type", 1},    {"create_time", 1000}, {"update_time", 1000}};
        bw::DatabaseService::insert(u"folders"_s, folder);
        // Types go round by index: cards 0, 1 and 2 are question, answer and supplement, and a
        // fourth would be a question again. The text is stored under "answer" whichever type the
        // card has.
        const char* types[] = {"question", "answer", "supplement"};
        std::vector<Json> cards;
        for (std::size_t i = 0; i < texts.size(); ++i) {
            // Each card gets a time of its own, 1000, 1001, 1002, so no two cards of a note tie
            // when ordered by time.
            const auto time = static_cast<std::int64_t>(1000 + i);
            const Json card{{"id", noteId + "c" + std::to_string(i)},
                            {"user_id", userId},
                            {"folder_id", noteId},
                            {"card_type", types[i % 3]},
                            {"answer", texts[i].toStdString()},
                            {"version", 1},
                            {"create_time", time},
                            {"update_time", time}};
            bw::DatabaseService::insert(u"note_cards"_s, card);
            cards.push_back(card);
        }
        // The service's copy is built from the cards just inserted, so ids, texts and times can't
        // drift apart.
        fake.withState([&](bw::test::FakeServiceState& s) {
            auto& store = s.part<bw::test::FakeSyncStore>();
            store.seed(userId, "FOLDER", noteId,
                       Json{{"id", noteId},
                            {"userId", userId},
                            {"folderName", "细胞"},
                            {"type", 1},
                            {"createTime", 1000},
                            {"updateTime", 1000},
                            {"deleteTime", nullptr}});
            // These cards are const, and a lookup by key on a const JSON object doesn't add what
            // is missing: each key read here must be one that was set on the card above.
            for (const Json& card : cards)
                store.seed(userId, "CARD", card["id"].get<std::string>(),
                           Json{{"id", card["id"]},
                                {"userId", userId},
                                {"folderId", noteId},
                                {"cardType", card["card_type"]},
                                {"answer", card["answer"]},
                                {"version", 1},
                                {"createTime", card["create_time"]},
                                {"updateTime", card["update_time"]}});
        });
    }

    void seed()
    {
        seedNote(
            noteOf(2000),
            {cardText(u"细胞是生物体**结构和功能**的基本单位，由细胞膜、细胞质和细胞核组成。"_s, 2000),
             cardText(u"线粒体是有氧呼吸的主要场所，<u>内膜向内折叠</u>形成嵴。"_s, 2000, imageSource(Qt::darkCyan)),
             cardText(u"叶绿体是光合作用的场所，类囊体堆叠成基粒。"_s, 2000, imageSource(Qt::darkGreen))});
        // Lines are joined by single breaks, with no blank line, which is what keeps them one
        // Markdown paragraph. A line has 20 characters plus the digits of its number; over 0 to
        // 2999 that is 70,890, and 70,908 with the heading line and the last one.
        QString lines = u"细胞膜的结构\n"_s;
        for (int i = 0; i < 3000; ++i)
            lines += u"第 %1 行 plain words 细胞\n"_s.arg(i);
        seedNote(linesNote, {lines + u"最后一行 **粗体**"_s, u"答案"_s});
        seedNote(noteOf(20000),
                 {cardText(u"细胞是生物体**结构和功能**的基本单位，由细胞膜、细胞质和细胞核组成。"_s, 20000),
                  cardText(u"线粒体是有氧呼吸的主要场所，<u>内膜向内折叠</u>形成嵴。"_s, 20000),
                  cardText(u"叶绿体是光合作用的场所，类囊体堆叠成基粒。"_s, 20000)});
    }

    // The link between seed() and the benchmark arguments: 2000 gives "n2000". A size passed to
    // Arg() needs a note seeded under the same number, or open() is asked for one that is on
    // neither side.
    static std::string noteOf(std::int64_t characters) { return "n" + std::to_string(characters); }
    static constexpr const char* linesNote = "lines";

    // Whether the service holds a card of the note whose text has `typed` in it.
    bool serviceHolds(const std::string& noteId, const std::string& typed)
    {
        // The note's id is compared whole, so "n2000" doesn't match cards of "n20000". The text is
        // searched as UTF-8 bytes, and a card without one of the two fields counts as having it
        // empty. One matching card is enough.
        bool held = false;
        fake.withState([&](bw::test::FakeServiceState& s) {
            for (const bw::test::FakeSyncEntity* card : s.part<bw::test::FakeSyncStore>().entitiesOf(userId, "CARD"))
                held = held
                    || (card->data.value("folderId", std::string()) == noteId
                        && card->data.value("answer", std::string()).find(typed) != std::string::npos);
        });
        return held;
    }

    // Returns once the note is loaded, its images have settled and a frame is painted. The caller
    // owns the view in practice and must delete it before the next open(), or both would share the
    // window's layout and each get only part of its size.
    bw::DesktopEditorView* open(const std::string& noteId)
    {
        auto* view = new bw::DesktopEditorView(
            scope, QString(), QString::fromStdString(noteId), std::nullopt, [] {}, {}, &window);
        window.layout()->addWidget(view);
        view->show();
        while (view->isLoading())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // Collected only after loading, when the cards have their contents. The list is taken
        // once, so a box created later is not waited for.
        const auto images = view->findChildren<bw::ImageBox*>();
        const auto decoded = [&images] {
            // Any status other than loading ends the wait, so an image that can't be shown doesn't
            // hang the run. With no images the test is true at once, as for the 20,000 character
            // note.
            return std::all_of(images.begin(), images.end(),
                               [](const bw::ImageBox* i) { return i->status() != bw::ImageBox::Status::loading; });
        };
        while (!decoded())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // repaint() paints before it returns, where update() would only ask for a later paint; the
        // frame is therefore inside the time measured.
        window.repaint();
        return view;
    }
};

// One for the process (the database service keeps the first folder it opened),
// gone before the application object: it holds widgets.
std::unique_ptr<EditorBench>& editorBenchSlot()
{
    static std::unique_ptr<EditorBench> bench;
    return bench;
}

// Built on the first call, so a run filtered to other benchmarks never starts the service or seeds
// the notes. Callers fetch it before their timing loop, which keeps that cost out of the first
// iteration.
EditorBench& editorBench()
{
    auto& bench = editorBenchSlot();
    if (!bench)
        bench = std::make_unique<EditorBench>();
    return *bench;
}

void NoteEditorOpen(benchmark::State& state)
{
    EditorBench& bench = editorBench();
    const std::string note = EditorBench::noteOf(state.range(0));
    int images = 0;
    for (auto _ : state) {
        bw::DesktopEditorView* view = bench.open(note);
        // Taking the view down, and the events that leaves behind, is not part of opening, and has
        // to be over before the next iteration opens the note again.
        state.PauseTiming();
        images = int(view->findChildren<bw::ImageBox*>().size());
        delete view;
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    // Shows that the images were really part of what was timed; the value is that of the last view
    // opened.
    state.counters["images"] = images;
}
BENCHMARK(NoteEditorOpen)->ArgName("chars")->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond)->Iterations(20);

// One view serves all iterations, so the card grows by one character with each: 20 more by the
// end. The edits stay in the shared bench, and a later open of the same note finds them.
void NoteEditorSave(benchmark::State& state)
{
    EditorBench& bench = editorBench();
    const std::string note = EditorBench::noteOf(state.range(0));
    bw::DesktopEditorView* view = bench.open(note);
    const QString typed = u"字"_s;
    for (auto _ : state) {
        state.PauseTiming();
        // Looked up anew in each iteration, not kept over a save, and with timing paused, so that
        // only typing and saving count.
        bw::EditorState* card = view->editorStateOf(view->cards().front().id.value_or(QString()));
        card->setSelection(bw::EditorSelection::caret(1));
        state.ResumeTiming();
        card->insertText(typed, false);
        view->saveNote();
        while (view->isSaving())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    delete view;
    // Work may still be on the worker threads when the view is gone. Asking the service before
    // they are done could miss a write on its way and fail a good run.
    bw::platform::workerPool().waitForDone();
    // The typed character occurs in none of the seeded texts, so finding it means that a save
    // arrived.
    if (!bench.serviceHolds(note, typed.toStdString()))
        state.SkipWithError("the service does not hold the saved note");
}
BENCHMARK(NoteEditorSave)->ArgName("chars")->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond)->Iterations(20);

void NoteEditorKeystroke(benchmark::State& state)
{
    EditorBench& bench = editorBench();
    bw::DesktopEditorView* view = bench.open(EditorBench::linesNote);
    bw::EditorState* card = view->editorStateOf(view->cards().front().id.value_or(QString()));
    // A QTextDocument counts its closing paragraph separator as a character, so the last place a
    // caret can stand is one less than the count.
    card->setSelection(bw::EditorSelection::caret(card->textDocument()->characterCount() - 1));
    // What opening and moving the caret left in the queue is handled here, so the first keystroke
    // doesn't pay for it.
    QCoreApplication::processEvents();
    for (auto _ : state) {
        card->insertText(u"字"_s);
        // Lets the work queued by the insert run before the repaint, so that both fall within the
        // keystroke's time.
        QCoreApplication::processEvents();
        bench.window.repaint();
    }
    // Reads 1 only if the footer's text starts with the question label; a change to that wording
    // turns it to 0 without any change in speed.
    state.counters["counts_shown"] = view->countsText().startsWith(u"问题 "_s) ? 1 : 0;
    delete view;
    bw::platform::workerPool().waitForDone();
}
BENCHMARK(NoteEditorKeystroke)->Unit(benchmark::kMillisecond)->Iterations(30);

} // namespace

// Outside the unnamed namespace so that other sources can call it, which has to happen while the
// application object still exists. If no editor benchmark ran, the slot is empty and this does
// nothing.
void releaseNoteEditorBench()
{
    editorBenchSlot().reset();
}
