#pragma once

#include <functional>
#include <optional>
#include <vector>

#include <QDateTime>
#include <QElapsedTimer>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include "app/features/notes/application/folder_list_notifier.h"
#include "app/features/notes/application/folder_pages_notifier.h"
#include "app/features/notes/domain/folder_plan_task_vo.h"
#include "app/features/notes/presentation/dialogs/rename_dialog.h"
#include "app/features/notes/presentation/list/note_list_texts.h"
#include "app/features/review/domain/review_plan.h"
#include "platform/ui/overlay_host.h"

class QLabel;
class QPushButton;
class QScrollArea;
class QStackedLayout;
class QStackedWidget;
class QTimer;
class QHBoxLayout;

namespace bw::platform {
class ProviderScope;
}

namespace bw {

enum class NoteViewMode { grid, list };

// The dialogs and the plan call the list uses; tests replace them.
struct NoteListUi
{
    // The naming dialog, open until the answer's reply.
    std::function<void(QWidget* anchor, const QString& initialName, NameAnswer answer)> rename = {};
    // Opens the plan picker; the returned function closes it.
    std::function<std::function<void()>(QWidget* anchor, std::function<void(const ReviewPlan&)> onSelected,
                                        std::function<void()> onManage)>
        pickPlan = {};
    std::function<void(const QStringList& noteIds, const NotePlanArguments& arguments, std::function<void()> done,
                       std::function<void(const AppException&)> failed)>
        savePlan = {};
};

// The shown folder's sub-folders and notes as cards or rows, with crumbs,
// counts, the order and detail switches and the card actions. The folder's
// rows come a page at a time, and cards are built only near the visible
// part and let go far from it, so large folders open fast and scroll.
class NoteListView final : public QWidget
{
    Q_OBJECT
public:
    enum class Phase { loading, error, content, empty };

    NoteListView(std::optional<QString> folderId, QString folderName, QList<BreadcrumbEntry> crumbs,
                 std::function<void(QString id, QString name)> onOpenFolder,
                 std::function<void(QString noteId)> onOpenNote, std::function<void()> onCreateNote,
                 std::function<void()> onAiGenerate, QWidget* parent = nullptr);

    // The view state (mode, order, detail) survives.
    void setFolder(std::optional<QString> folderId, QString folderName, QList<BreadcrumbEntry> crumbs);
    void setUi(NoteListUi ui);

    [[nodiscard]] NoteViewMode viewMode() const { return m_viewMode; }
    [[nodiscard]] bool sortByReviewTime() const { return m_sortByReviewTime; }
    [[nodiscard]] bool showDetail() const { return m_showDetail; }
    void setViewMode(NoteViewMode mode);
    void toggleSort();
    void toggleDetail();

    [[nodiscard]] Phase phase() const { return m_phase; }
    [[nodiscard]] QString countsText() const;
    [[nodiscard]] QString errorText() const;
    // Folders, then the notes in the chosen order: those whose page is loaded.
    [[nodiscard]] QList<FolderPlanTaskVo> shownRows() const;
    [[nodiscard]] int contentWidth() const;
    [[nodiscard]] NoteGridColumns columns() const;
    // Where each cell goes: the rows, then the new-note card.
    [[nodiscard]] QList<QRect> cellRects() const;
    [[nodiscard]] int builtCardCount() const;
    // How many built cards stay beyond those near the view.
    void setKeptCards(size_t count) { m_keptCards = count; }
    [[nodiscard]] QScrollArea* scrollArea() const { return m_scroll; }
    // The context menu of a card of this type.
    [[nodiscard]] static std::vector<platform::MenuEntry> menuEntries(ContentType type);

    // The card actions, as the menus and drops run them.
    void runNoteAction(const FolderPlanTaskVo& note, const QString& key);
    void runFolderAction(const FolderPlanTaskVo& folder, const QString& key);
    void dropOnFolder(const FolderPlanTaskVo& target, const FolderPlanTaskVo& dragged);
    void retry();

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Cell
    {
        enum class Kind { folder, note, create };
        Kind kind = Kind::note;
        int row = -1; // position in the order
        QRect rect;
        QPointer<QWidget> widget;
        int height = -1;    // none yet
        bool exact = false; // false: estimated while the row's page was not there
    };

    void build(platform::ProviderScope& scope);
    void watchFolder();
    void buildHead();
    void onData();
    void rebuild();
    // Builds again the cards whose rows changed, and lays out again where the
    // loaded rows change heights, keeping the card at the top in its place.
    void followPages();
    void relayout(bool keepPlace = false);
    void realize();
    void realizeCells(bool withMargin);
    // Lets go of the cards farthest from keepTop..keepBottom beyond the kept number.
    void letGoFarCards(int keepTop, int keepBottom);
    // What one layout pass works out once.
    struct CellSizing
    {
        int cellWidth = 0;
        QDateTime now;
        int typicalPlanned = -1;
        int typicalUnplanned = -1;
    };
    [[nodiscard]] int cellHeight(Cell& cell, CellSizing& sizing);
    void clearCells();
    QWidget* createCell(const Cell& cell);
    void updateHead();
    void showMenu(const FolderPlanTaskVo& row, QPoint globalPos);
    void confirmDelete(const FolderPlanTaskVo& row);
    void setPlan(const FolderPlanTaskVo& note);
    void rename(const FolderPlanTaskVo& folder);
    [[nodiscard]] QDateTime now() const;
    [[nodiscard]] FolderPagesNotifier& notifier() const;
    [[nodiscard]] NoteListUi defaultUi();

    std::optional<QString> m_folderId;
    QString m_folderName;
    QList<BreadcrumbEntry> m_crumbs;
    std::function<void(QString, QString)> m_onOpenFolder;
    std::function<void(QString)> m_onOpenNote;
    std::function<void()> m_onCreateNote;
    std::function<void()> m_onAiGenerate;

    NoteViewMode m_viewMode = NoteViewMode::grid;
    bool m_sortByReviewTime = true;
    bool m_showDetail = false;

    platform::ProviderScope* m_scope = nullptr;
    NoteListUi m_ui;
    QObject* m_watch = nullptr; // the current folder's subscription ends with it
    Phase m_phase = Phase::loading;
    FolderPages m_pages;
    std::optional<QList<FolderChildKey>> m_shownOrder; // what the cells were made for
    qsizetype m_shownKnown = -1;                       // its keys known, when it was read early
    QString m_error;
    std::vector<Cell> m_cells;
    std::vector<size_t> m_built; // the cells that have a widget
    int m_cellsWidth = -1;
    int m_cellsWindowWidth = -1;
    bool m_dragging = false;
    bool m_rebuildPending = false;
    bool m_dataPending = false;       // rows that came during a drag
    QTimer* m_realizeTimer = nullptr; // the next turn of building cards
    QTimer* m_turnEnd = nullptr;      // runs while the loop has not turned since cards were built
    QElapsedTimer m_turnSpent;
    int m_turnBuilt = 0;
    size_t m_keptCards;
    QList<FolderChildKey> m_countedOrder; // what the counts shown were counted on
    qint64 m_countedDay = 0;

    QStackedLayout* m_stack = nullptr;
    QWidget* m_loadingPage = nullptr;
    QWidget* m_errorPage = nullptr;
    QWidget* m_mainPage = nullptr;
    QLabel* m_errorLabel = nullptr;
    QWidget* m_crumbBar = nullptr;
    QLabel* m_counts = nullptr;
    QWidget* m_title = nullptr;
    QPushButton* m_listButton = nullptr;
    QPushButton* m_gridButton = nullptr;
    QPushButton* m_sortButton = nullptr;
    QPushButton* m_detailButton = nullptr;
    QStackedWidget* m_body = nullptr;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_content = nullptr;
    QWidget* m_empty = nullptr;
};

} // namespace bw
