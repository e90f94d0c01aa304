// The note editor over a temporary database, its card writes going to the
// loopback fake service. The note has three cards of 2,000 characters each
// and two images.
//   NoteEditorOpen: from creating the editor to its first complete frame,
//   the images decoded (target: under 100 ms).
//   NoteEditorSave: one typed character, then a save until it reports back
//   (target: under 100 ms).
#include <algorithm>
#include <memory>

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

namespace {

using namespace Qt::StringLiterals;
using Json = nlohmann::ordered_json;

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

QString cardText(const QString& line, int characters, const QString& image = {})
{
    QString text;
    while (text.size() < characters)
        text += line + u"\n\n"_s;
    if (!image.isEmpty())
        text += u"![]("_s + image + u")\n"_s;
    return text;
}

// The database, the fake service and the holders the editor reads.
struct EditorBench
{
    QTemporaryDir documents;
    bw::test::FakeService fake;
    bw::platform::ProviderScope scope;
    QWidget window;

    EditorBench()
    {
        bw::platform::setDocumentsDirOverride(documents.path());
        const QString user = u"u1"_s;
        std::string token;
        fake.withState([&](bw::test::FakeServiceState& s) {
            token = s.openSession(s.userForPhone("13800000000").id).accessToken;
        });
        const QString base = QString::fromStdString(fake.baseUrl());
        auto options = bw::serviceClientOptions(base, {});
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
        auto version = std::make_shared<bw::NotesDataVersion>(0);
        bw::User account;
        account.id = user;
        auto auth = std::make_shared<bw::AuthNotifier>(bw::AuthState::authenticated(account));
        scope.overrideWithValue(bw::authProvider, auth);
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
        scope.overrideWith(bw::reviewProvider, [access](bw::platform::Ref&) {
            return std::make_shared<bw::ReviewNotifier>(access, [](std::function<void()> done) { done(); });
        });
        scope.overrideWith(bw::pendingTasksProvider,
                           [access](bw::platform::Ref&) { return std::make_shared<bw::PendingTasksNotifier>(access); });
        scope.overrideWith(bw::reviewTaskGatewayProvider, [reviews, user](bw::platform::Ref&) {
            return std::make_shared<bw::ReviewTaskGateway>(bw::ReviewTaskGateway::Access{
                .currentUserId = [user] { return user; }, .repository = [reviews] { return reviews; }});
        });
        seed();
        scope.attachTo(&window);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        window.resize(1280, 820);
        window.show();
    }

    static void seed()
    {
        bw::DatabaseService::insert(u"folders"_s,
                                    Json{{"id", "n1"},
                                         {"user_id", "u1"},
                                         {"folder_name", "细胞"},
                                         {"type", 1},
                                         {"create_time", 1000},
                                         {"update_time", 1000}});
        const QString texts[] = {
            cardText(u"细胞是生物体**结构和功能**的基本单位，由细胞膜、细胞质和细胞核组成。"_s, 2000),
            cardText(u"线粒体是有氧呼吸的主要场所，<u>内膜向内折叠</u>形成嵴。"_s, 2000, imageSource(Qt::darkCyan)),
            cardText(u"叶绿体是光合作用的场所，类囊体堆叠成基粒。"_s, 2000, imageSource(Qt::darkGreen)),
        };
        const char* types[] = {"question", "answer", "supplement"};
        for (int i = 0; i < 3; ++i) {
            bw::DatabaseService::insert(u"note_cards"_s,
                                        Json{{"id", "c" + std::to_string(i)},
                                             {"user_id", "u1"},
                                             {"folder_id", "n1"},
                                             {"card_type", types[i]},
                                             {"answer", texts[i].toStdString()},
                                             {"version", 1},
                                             {"create_time", 1000 + i},
                                             {"update_time", 1000 + i}});
        }
    }

    bw::DesktopEditorView* open()
    {
        auto* view = new bw::DesktopEditorView(
            scope, QString(), u"n1"_s, std::nullopt, [] {}, {}, &window);
        window.layout()->addWidget(view);
        view->show();
        while (view->isLoading())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        const auto images = view->findChildren<bw::ImageBox*>();
        const auto decoded = [&images] {
            return std::all_of(images.begin(), images.end(),
                               [](const bw::ImageBox* i) { return i->status() != bw::ImageBox::Status::loading; });
        };
        while (!decoded())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        window.repaint();
        return view;
    }
};

// One for the process: the database service keeps the first folder it opened.
EditorBench& editorBench()
{
    static EditorBench bench;
    return bench;
}

void NoteEditorOpen(benchmark::State& state)
{
    EditorBench& bench = editorBench();
    int images = 0;
    for (auto _ : state) {
        bw::DesktopEditorView* view = bench.open();
        state.PauseTiming();
        images = int(view->findChildren<bw::ImageBox*>().size());
        delete view;
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["images"] = images;
}
BENCHMARK(NoteEditorOpen)->Unit(benchmark::kMillisecond)->Iterations(20);

void NoteEditorSave(benchmark::State& state)
{
    EditorBench& bench = editorBench();
    bw::DesktopEditorView* view = bench.open();
    for (auto _ : state) {
        state.PauseTiming();
        bw::EditorState* card = view->editorStateOf(view->cards().front().id.value_or(QString()));
        card->setSelection(bw::EditorSelection::caret(1));
        state.ResumeTiming();
        card->insertText(u"字"_s, false);
        view->saveNote();
        while (view->isSaving())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    delete view;
    bw::platform::workerPool().waitForDone();
}
BENCHMARK(NoteEditorSave)->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace
