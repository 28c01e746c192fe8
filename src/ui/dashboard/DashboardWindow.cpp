/*
 * Keeps the main window's state and shows it through a content tree that can be built anew at any
 * time. The setters store their values first and then pass them to the current content, if there
 * is one. buildContent() wires a fresh tree and applyState() fills it from the stored values, so
 * nothing has to be read back from the former tree. Requests of the user rise from the child
 * widgets and leave as signals of the window. A shared pointer to one window lets ensure() create
 * it once and return it afterwards.
 */
#include "ui/dashboard/DashboardWindow.h"

#include "ui/common/Accessibility.h"
#include "ui/dashboard/DashboardHeader.h"
#include "ui/dashboard/LagTimelineEntryRow.h"
#include "ui/dashboard/MetricCards.h"
#include "ui/dashboard/ProcessTableSection.h"
#include "ui_style/DashPalette.h"
#include "ui_style/LanguageController.h"
#include "ui_style/LocalizedRoot.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QShortcut>
#include <QVBoxLayout>

namespace {

// A QPointer turns null when its window is destroyed, so existing() then returns null and ensure()
// creates a new one. It does not own the window.
QPointer<DashboardWindow>& theWindow() {
    static QPointer<DashboardWindow> window;
    return window;
}

}  // namespace

DashboardContent::DashboardContent(const MenuBarState& menuBarState, LanguageController& language,
                                   const ReportFileActions& fileActions, QWidget* parent)
    : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    header_ = new DashboardHeader(menuBarState, language, this);
    column->addWidget(header_);

    auto* block = new QVBoxLayout;
    block->setContentsMargins(blockMargins);
    block->setSpacing(blockSpacing);
    metricsRow_ = new MetricsRow(this);
    lagRow_ = new LagTimelineEntryRow(this);
    table_ = new ProcessTableSection(this);
    block->addWidget(metricsRow_);
    block->addWidget(lagRow_);
    // The table has the only stretch factor in the block, and the block the only one in the
    // column, so added window height goes to the table.
    block->addWidget(table_, 1);
    column->addLayout(block, 1);

    statusBar_ = new DashboardStatusBar(fileActions, this);
    column->addWidget(statusBar_);
}

DashboardWindow::DashboardWindow(const MenuBarState& menuBarState, LanguageController& language,
                                 ReportFileActions fileActions, QWidget* parent)
    : QWidget(parent), menuBarState_(menuBarState), language_(language), fileActions_(std::move(fileActions)),
      quit_([] { QCoreApplication::quit(); }) {
    Accessibility::install();
    setObjectName(QStringLiteral("vantorix.main"));
    // The window's colour is painted here, whole: Qt need not fill it first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setWindowTitle(QStringLiteral("Vantorix"));
    setMinimumSize(minimumWindowSize);
    resize(defaultWindowSize);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The builder captures this and reads the window's members, which the initialiser list has set
    // up before this line. It must not rely on root_, which is assigned only once the constructor
    // call has returned.
    root_ = new LocalizedRoot([this] { return buildContent(); }, language_, this);
    layout->addWidget(root_);

    // A close as the close button's: whoever owns the window decides whether it only hides.
    auto* close = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_W), this);
    close->setContext(Qt::WindowShortcut);
    // close() passes through closeEvent(), so the shortcut respects hidesOnClose_ too.
    connect(close, &QShortcut::activated, this, &QWidget::close);
    auto* quit = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), this);
    quit->setContext(Qt::WindowShortcut);
    // quit_ is looked up at each key press, so a replaced function takes effect without a new
    // connection, and an empty one makes the shortcut do nothing.
    connect(quit, &QShortcut::activated, this, [this] {
        if (quit_) quit_();
    });

    // The first living window registers itself, and a further one leaves that entry alone. Under
    // ensure() this happens before the factory returns, so the window can already be found through
    // existing() while it is being finished.
    if (!theWindow()) theWindow() = this;
}

DashboardWindow::DashboardWindow(const MenuBarState& menuBarState, QWidget* parent)
    : DashboardWindow(menuBarState, LanguageController::shared(), ReportFileActions::desktop(), parent) {}

DashboardWindow::~DashboardWindow() = default;

// create() runs only while no registered window is alive, and must return a window: the pointer is
// dereferenced right after. Later calls ignore their factory.
DashboardWindow& DashboardWindow::ensure(const std::function<DashboardWindow*()>& create) {
    if (!theWindow()) theWindow() = create();
    return *theWindow();
}

DashboardWindow* DashboardWindow::existing() { return theWindow(); }

// The cast holds because buildContent(), the builder given to the root, returns a
// DashboardContent. The setters check the result for null before using it.
DashboardContent* DashboardWindow::content() const { return static_cast<DashboardContent*>(root_->content()); }

QWidget* DashboardWindow::buildContent() {
    // Created without a parent, so whoever receives the pointer has to take ownership. The file
    // actions are copied into the new status bar, which leaves the window's own set intact for the
    // next build.
    auto* content = new DashboardContent(menuBarState_, language_, fileActions_);
    DashboardHeader* header = content->header();
    // These connections end with the content they belong to, so each build has to make them again.
    connect(header, &DashboardHeader::refreshRequested, this, &DashboardWindow::refreshRequested);
    connect(header, &DashboardHeader::exportRequested, this, &DashboardWindow::exportReportRequested);
    connect(header, &DashboardHeader::metricToggleRequested, this, &DashboardWindow::metricToggleRequested);
    connect(header, &DashboardHeader::styleRequested, this, &DashboardWindow::styleRequested);
    connect(content->lagTimelineRow(), &LagTimelineEntryRow::openTimelineRequested, this,
            &DashboardWindow::openTimelineRequested);
    ProcessTableSection* table = content->processTable();
    // Sorting and filtering start in the table, so the window notes the choice before passing it
    // on. Without that, the next build would fall back to the earlier order and filter.
    connect(table, &ProcessTableSection::sortRequested, this, [this](ProcessSortKey sort) {
        sort_ = sort;
        emit sortRequested(sort);
    });
    connect(table, &ProcessTableSection::filterEdited, this, [this](const QString& filter) {
        filter_ = filter;
        emit filterEdited(filter);
    });
    connect(table, &ProcessTableSection::pinRequested, this, &DashboardWindow::pinRequested);
    connect(table, &ProcessTableSection::unpinRequested, this, &DashboardWindow::unpinRequested);
    connect(table, &ProcessTableSection::activateProcessRequested, this, &DashboardWindow::activateProcessRequested);
    connect(table, &ProcessTableSection::revealProcessRequested, this, &DashboardWindow::revealProcessRequested);
    connect(table, &ProcessTableSection::activateWatchedAppRequested, this,
            &DashboardWindow::activateWatchedAppRequested);
    connect(table, &ProcessTableSection::revealWatchedAppRequested, this, &DashboardWindow::revealWatchedAppRequested);
    connect(content->statusBar(), &DashboardStatusBar::linkFailed, this, &DashboardWindow::reportLinkFailed);
    // Filled before it is handed over, so a rebuilt tree starts with the current report and status
    // instead of empty widgets.
    applyState(*content);
    return content;
}

// Takes the content as an argument, because during a build content() cannot be relied on to return
// the new tree. A field added to the window's state needs a line here as well as in its setter, or
// it is lost at the next build.
void DashboardWindow::applyState(DashboardContent& content) {
    content.header()->setReport(report_, netApps_);
    content.header()->setAppIcon(appIcon_);
    content.statusBar()->setStatus(status_);
    content.statusBar()->setReport(report_);
    content.processTable()->setState(report_, pinned_, sort_, filter_);
    content.metricsRow()->display(report_, buckets_);
    content.lagTimelineRow()->display(lagEvents_, report_.pending);
}

void DashboardWindow::setReport(const HealthReport& report, const std::vector<AppNetUsage>& netApps) {
    report_ = report;
    netApps_ = netApps;
    // Without content the stored values suffice, as applyState() reads them at the next build.
    if (DashboardContent* c = content()) {
        c->header()->setReport(report_, netApps_);
        c->statusBar()->setReport(report_);
        c->processTable()->setReport(report_);
        c->metricsRow()->display(report_, buckets_);
        // The events are unchanged here, but the row also depends on whether the report is
        // pending.
        c->lagTimelineRow()->display(lagEvents_, report_.pending);
    }
}

void DashboardWindow::setTimeline(const std::vector<MinuteBucket>& buckets, const std::vector<LagEvent>& events) {
    buckets_ = buckets;
    lagEvents_ = events;
    if (DashboardContent* c = content()) {
        // The metrics row draws from report and buckets together, so this setter and setReport()
        // each combine their new value with the other's last stored one.
        c->metricsRow()->display(report_, buckets_);
        c->lagTimelineRow()->display(lagEvents_, report_.pending);
    }
}

void DashboardWindow::setTableState(ProcessSortKey sort, const QString& filter) {
    sort_ = sort;
    filter_ = filter;
    if (DashboardContent* c = content()) {
        c->processTable()->setSort(sort);
        c->processTable()->setFilter(filter);
    }
}

void DashboardWindow::setPinnedApps(const QStringList& pinned) {
    pinned_ = pinned;
    if (DashboardContent* c = content()) c->processTable()->setPinnedQueries(pinned);
}

void DashboardWindow::setStatus(const DashboardStatus& status) {
    status_ = status;
    // A link failure the bar has put up by itself is not in status_, so a rebuilt bar shows the
    // status last given through this setter.
    if (DashboardContent* c = content()) c->statusBar()->setStatus(status_);
}

void DashboardWindow::setAppIcon(const QIcon& icon) {
    appIcon_ = icon;
    setWindowIcon(icon);
    if (DashboardContent* c = content()) c->header()->setAppIcon(icon);
}

// Has to cover the whole exposed region: with WA_OpaquePaintEvent set, Qt clears nothing
// beforehand and a spot left out could show stale pixels.
void DashboardWindow::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    // Each part of what changed on its own: one fill of the parts' bounding box would run to
    // hundreds of lines, which Qt splits across threads it wakes for the purpose.
    const QColor window = DashPalette::window().resolved();
    for (const QRect& area : event->region()) painter.fillRect(area, window);
}

void DashboardWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Spontaneous events come from the window system, for instance when a minimised window is
    // restored. Only showing by the program itself counts as appearing.
    if (!event->spontaneous()) emit appeared();
}

void DashboardWindow::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // The same test as in showEvent(), so that minimising does not report a disappearance that no
    // appeared() would follow.
    if (!event->spontaneous()) emit disappeared();
}

void DashboardWindow::closeEvent(QCloseEvent* event) {
    if (!hidesOnClose_) {
        QWidget::closeEvent(event);
        return;
    }
    // Closing only hides: the window and its state stay for the next time it is woken.
    event->ignore();
    // The ignored event refuses the close, so Qt neither hides the window nor deletes it on
    // closing. The explicit hide() then leads to hideEvent(), and a visible window still emits
    // disappeared().
    hide();
}
