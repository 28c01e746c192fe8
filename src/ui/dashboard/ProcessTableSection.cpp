/*
 * Shows the process table: title, sort picker and search field above a card with column headers
 * and a scrolling list of rows. Each change of report, pinned apps, sort or search text is stored
 * first and then goes through apply(), which works out the rows, has KeyedRowList match them with
 * existing widgets, and passes the outcome to the stack that places them. Sort and search edits
 * take effect here at once and are then announced by signals, while pinning, activating and
 * revealing are only requested. Rows of families are reused through a small pool.
 */
#include "ui/dashboard/ProcessTableSection.h"

#include "localization/LocalizedText.h"
#include "ui/common/Accessibility.h"
#include "ui/common/AppListPlaceholders.h"
#include "ui/common/DetachedMenu.h"
#include "ui/common/TextLabel.h"
#include "ui/common/Widgets.h"
#include "ui/dashboard/PinnedAppRow.h"
#include "ui/dashboard/ProcessRow.h"
#include "ui/dashboard/ProcessTableRows.h"
#include "ui_style/DashPalette.h"
#include "ui_style/HeaderControlStyle.h"
#include "ui_style/SymbolIcons.h"

#include <QAccessible>
#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>

namespace {

using Layout = ProcessTableLayout;

// The card: rounded, filled and outlined.
class TableCard : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent* event) override {
        QPainter painter(this);
        // The rows' new figures are mostly inside the outline and away from the corners, where the
        // card is plain colour: the shape is drawn only for what reaches them.
        const int corner = int(radius) + 1;
        const QRect inside = rect().adjusted(1, 1, -1, -1);
        const QRegion flat = QRegion(inside.adjusted(0, corner - 1, 0, 1 - corner)) |
                             QRegion(inside.adjusted(corner - 1, 0, 1 - corner, 0));
        const QColor card = DashPalette::card().resolved();
        for (const QRect& area : event->region() & flat) painter.fillRect(area, card);
        // Usually empty when only figures changed, which spares the antialiased path below. The
        // clip keeps that path from painting the flat part again.
        const QRegion shaped = event->region() - flat;
        if (shaped.isEmpty()) return;
        painter.setClipRegion(shaped);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(DashPalette::cardStroke().resolved(), 1));
        painter.setBrush(card);
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    }

private:
    static constexpr qreal radius = 8;
};

// The column header: on the card's colour, with a rule along its bottom.
class ColumnHeaderRow : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // Paints nothing but the rule; the card behind supplies the background.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(QRect(0, height() - 1, width(), 1), DashPalette::divider().resolved());
    }
};

// The search field's rounded frame, with the accent ring while the field has the focus: the caret
// alone is easily missed.
class SearchFrame : public QWidget {
public:
    using QWidget::QWidget;
    // The frame paints the field's focus ring but gets no focus events of its own, so it watches
    // the field's.
    void setField(QWidget* field) {
        field_ = field;
        field->installEventFilter(this);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        HeaderControlStyle::paintBackground(painter, QRectF(rect()), DashPalette::controlBg().resolved(),
                                            DashPalette::cardStroke().resolved());
        if (field_ && field_->hasFocus()) RowFocus::paintRing(painter, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6);
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == field_ && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) update();
        // The event is only observed; the field must still receive it to show its caret.
        return false;
    }

private:
    QWidget* field_ = nullptr;
};

QFont headerFont() { return AppFont::font(11, QFont::Medium); }

}  // namespace

// The list's content: its items one under the other at their own heights, full width. Placed by
// hand rather than by a box layout, so a refresh that reorders or swaps rows costs one pass. To
// assistive technology it is the table: the column titles, then the rows' cells, then the
// placeholder that stands in for rows.
class ProcessTableRowStack : public QWidget, public Accessibility::AccessibleTable {
public:
    explicit ProcessTableRowStack(QWidget* parent = nullptr) : QWidget(parent) {
        // Rows stand from the top down: a list that grows or shrinks by a row repaints that row's
        // place, not every row above it.
        setAttribute(Qt::WA_StaticContents);
    }

    // `items` begin with `rows` table rows.
    void setItems(std::vector<QWidget*> items, size_t rows) {
        for (QWidget* old : items_)
            if (std::find(items.begin(), items.end(), old) == items.end()) old->hide();
        items_ = std::move(items);
        rows_ = rows;
        relayout();
        for (QWidget* w : items_)
            if (!w->isVisibleTo(this)) w->show();
        Accessibility::tableChanged(this);
    }

    // The titles must come in the order tableCell() uses: the name at 0, then CPU, memory, disk
    // and network at 1 to 4. The stack only points to them; the header row owns them.
    void setHeaders(std::vector<QWidget*> headers, QWidget* caption) {
        headers_ = std::move(headers);
        caption_ = caption;
        for (QWidget* header : headers_) Accessibility::setColumnHeader(header, this);
    }
    void setSortColumn(int column) { sortColumn_ = column; }

    QSize sizeHint() const override { return {width(), height_}; }

    int tableColumnCount() const override { return int(headers_.size()); }
    int tableRowCount() const override { return int(rows_); }
    // Valid for the first rows_ items alone; a placeholder after them is no row.
    QWidget* tableRow(int row) const override { return items_[size_t(row)]; }
    QWidget* tableCell(int row, int column) const override {
        // The cast relies on setItems() being given rows first: a placeholder counted as a row
        // would be read as the wrong type.
        auto* cells = static_cast<ProcessRowBase*>(items_[size_t(row)]);
        switch (column) {
        // The row widget itself stands for its name cell.
        case 0: return cells;
        case 1: return cells->cpuCell();
        case 2: return cells->memoryCell();
        case 3: return cells->diskCell();
        case 4: return cells->networkCell();
        default: return nullptr;
        }
    }
    QWidget* tableColumnHeader(int column) const override { return headers_[size_t(column)]; }
    int tableSortColumn() const override { return sortColumn_; }
    QWidget* tableCaption() const override { return caption_; }
    QWidgetList tableTrailingWidgets() const override {
        // The items after the rows, which is where apply() puts the skeleton or the not-found
        // line.
        return QWidgetList(items_.begin() + std::ptrdiff_t(rows_), items_.end());
    }

protected:
    void resizeEvent(QResizeEvent*) override { relayout(); }

private:
    // Stacks the items by the heights their size hints ask for: three rows of 26 stand at 0, 26
    // and 52 and make the stack at least 78 high. That minimum height is what makes the scroll
    // area scroll, since it otherwise fits its widget to the viewport.
    void relayout() {
        int y = 0;
        for (QWidget* w : items_) {
            const int h = w->sizeHint().height();
            w->setGeometry(0, y, width(), h);
            y += h;
        }
        if (y != height_) {
            // Stored before the minimum height is set, because that can resize the widget and
            // enter relayout() again; the inner run then finds the height unchanged and stops.
            height_ = y;
            setMinimumHeight(y);
        }
    }

    std::vector<QWidget*> items_;
    size_t rows_ = 0;
    std::vector<QWidget*> headers_;  // the name's column, then the figures' in the rows' order
    QWidget* caption_ = nullptr;
    int sortColumn_ = -1;
    int height_ = 0;
};

namespace {

// The search field: plain, its text and placeholder in palette colours that follow the appearance.
class SearchLineEdit : public QLineEdit {
public:
    explicit SearchLineEdit(QWidget* parent) : QLineEdit(parent) {
        setFrame(false);
        setFont(AppFont::font(12));
        setStyleSheet(QStringLiteral("QLineEdit { background: transparent; }"));
    }

protected:
    // The colours are brought up to date when the field is painted, so no notice of a changed
    // appearance is needed here.
    void paintEvent(QPaintEvent* event) override {
        const Appearance now = currentAppearance();
        if (now != applied_) {
            // Noted before setPalette(), which asks for another repaint; that repaint finds the
            // appearance applied and does not set the palette again.
            applied_ = now;
            QPalette p = palette();
            p.setColor(QPalette::Text, DashPalette::primaryText().resolved(now));
            p.setColor(QPalette::PlaceholderText, DashPalette::tertiaryText().resolved(now));
            setPalette(p);
        }
        QLineEdit::paintEvent(event);
    }

private:
    std::optional<Appearance> applied_;
};

QString sortTitle(ProcessSortKey key) {
    switch (key) {
    case ProcessSortKey::cpu: return QStringLiteral("CPU");
    case ProcessSortKey::memory: return L(QStringLiteral("内存"));
    case ProcessSortKey::disk: return L(QStringLiteral("磁盘"));
    case ProcessSortKey::network: return L(QStringLiteral("网络"));
    }
    return {};
}

// The same constants as the rows' cells use, so that a title and its figures share their edges.
int columnWidth(ProcessSortKey key) {
    switch (key) {
    case ProcessSortKey::cpu: return Layout::cpuWidth;
    case ProcessSortKey::memory: return Layout::memWidth;
    case ProcessSortKey::disk: return Layout::diskWidth;
    case ProcessSortKey::network: return Layout::netWidth;
    }
    return 0;
}

}  // namespace

// Takes no keyboard focus; the sort picker above the table offers the same choice.
SortableHeader::SortableHeader(const QString& title, ProcessSortKey key, int width, QWidget* parent)
    : HoverButton(parent), key_(key) {
    setText(title);
    setFont(headerFont());
    setFixedSize(width, Layout::rowHeight);
    setFocusPolicy(Qt::NoFocus);
}

// Only a real change repaints and is reported, so apply() can call this for each header at every
// refresh.
void SortableHeader::setCurrent(bool current) {
    if (current == current_) return;
    current_ = current;
    update();
    // Read as checked while its column is the sort.
    if (QAccessible::isActive()) {
        QAccessible::State changed;
        changed.checked = true;
        QAccessibleStateChangeEvent event(this, changed);
        QAccessible::updateAccessibility(&event);
    }
}

void SortableHeader::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QColor color = (current_ ? DashPalette::primaryText() : DashPalette::tertiaryText()).resolved();
    painter.setFont(font());
    painter.setPen(color);
    // The current column's title moves 10 pixels to the left: 8 for the chevron and 2 for the gap.
    // Other titles keep the full width and line up with their figures.
    const int chevron = current_ ? 8 + 2 : 0;
    painter.drawText(rect().adjusted(0, 0, -chevron, 0), Qt::AlignRight | Qt::AlignVCenter, text());
    if (current_) {
        SymbolIcons::paint(painter, QStringLiteral("chevron.down"), QRectF(width() - 8, (height() - 8) / 2.0, 8, 8),
                           color, SymbolIcons::Weight::bold);
    }
}

// The order counts: the list's options are set before the first update, the title row is built
// before the card because the card uses title_ as the table's caption, and apply() runs last
// because it touches the widgets of both. The option lambdas may name field_ before it exists, as
// they read it when called.
ProcessTableSection::ProcessTableSection(QWidget* parent) : QWidget(parent) {
    using Rows = KeyedRowList<RowKey, ProcessRowBase>;
    Rows::Options& rows = rows_.options();
    rows.tabStops = Rows::TabStops::oneForList;
    rows.focusWhenEmpty = [this] { field_->setFocus(Qt::OtherFocusReason); };
    rows.successor = [this](const ProcessRowBase& left, const std::vector<RowKey>& keys) { return successor(left, keys); };
    rows.retire = [this](ProcessRowBase* row) { retireRow(row); };
    // A family that left hands its widget, where it stands, to one that came: the list then neither
    // hides nor shows a row, each of which costs a round trip to the window system for the pointer's
    // position. A row under the pointer is hidden all the same, so the hover passes to the row that
    // takes its place.
    rows.sharesRows = [](const RowKey& key) { return !key.pinned; };
    rows.keepsRow = [](const ProcessRowBase& row) { return row.hovered(); };

    setObjectName(QStringLiteral("process.table"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(buildTitleRow());
    column->addWidget(buildCard(), 1);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    apply();
}

// Creates the members apply() and the search handlers rely on: title_, picker_, field_ and the two
// buttons beside the field.
QWidget* ProcessTableSection::buildTitleRow() {
    auto* rowBox = new QWidget(this);
    auto* row = new QHBoxLayout(rowBox);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    auto* title = new TextLabel(DashPalette::primaryText(), AppFont::font(13, QFont::DemiBold), rowBox);
    title->setText(L(QStringLiteral("正在运行的应用")));
    title_ = title;
    row->addWidget(title, 0, Qt::AlignVCenter);

    QStringList labels;
    // The segments stand in the order of allProcessSortKeys, while the chosen index is read back
    // as a raw key and apply() selects by raw value. The two orders must therefore agree.
    for (const ProcessSortKey key : allProcessSortKeys) labels << sortTitle(key);
    picker_ = new SegmentedPicker(labels, SegmentedPicker::Size::small, rowBox);
    picker_->setObjectName(QStringLiteral("process.sort"));
    connect(picker_, &SegmentedPicker::segmentChosen, this, [this](int index) {
        if (const auto key = fromRawProcessSortKey(index)) chooseSort(*key);
    });
    row->addWidget(picker_, 0, Qt::AlignVCenter);
    row->addStretch(1);

    auto* search = new SearchFrame(rowBox);
    search->setFixedWidth(searchFieldWidth);
    auto* box = new QHBoxLayout(search);
    box->setContentsMargins(8, 4, 8, 4);
    box->setSpacing(5);
    box->addWidget(new SymbolView(QStringLiteral("magnifyingglass"), 11, DashPalette::tertiaryText(), search));
    field_ = new SearchLineEdit(search);
    field_->setObjectName(QStringLiteral("process.filter"));
    field_->setPlaceholderText(L(QStringLiteral("搜索应用，回车可关注")));
    field_->setAccessibleName(L(QStringLiteral("搜索应用")));
    search->setField(field_);
    box->addWidget(field_, 1);
    pinButton_ = ProcessRowBase::newActionButton(QStringLiteral("pin"), L(QStringLiteral("关注此应用")), search);
    pinButton_->setObjectName(QStringLiteral("process.filter.pin"));
    clearButton_ = ProcessRowBase::newActionButton(QStringLiteral("xmark.circle.fill"), L(QStringLiteral("清除搜索")), search);
    // newActionButton() set both a tooltip and an accessible name; only the tooltip is removed, so
    // the button can still be read out.
    clearButton_->setToolTip(QString());
    for (IconButton* b : {pinButton_, clearButton_}) {
        // Tab stops after the field: unlike a row's buttons, nothing else offers what they do.
        b->setFocusPolicy(Qt::TabFocus);
        b->setFixedSize(16, 16);
        box->addWidget(b);
    }
    // textEdited is sent for the user's typing but not for setText(), so a filter set from outside
    // causes no signal back. The rows are refreshed before the signal goes out.
    connect(field_, &QLineEdit::textEdited, this, [this](const QString& text) {
        filter_ = text;
        apply();
        emit filterEdited(text);
    });
    connect(field_, &QLineEdit::returnPressed, this, &ProcessTableSection::pinFromFilter);
    connect(pinButton_, &QAbstractButton::clicked, this, &ProcessTableSection::pinFromFilter);
    connect(clearButton_, &QAbstractButton::clicked, this, [this] {
        // clear() sends no textEdited, so the stored filter, the rows and the signal are seen to
        // by hand.
        field_->clear();
        filter_.clear();
        apply();
        emit filterEdited(QString());
    });
    row->addWidget(search, 0, Qt::AlignVCenter);
    return rowBox;
}

// Builds the header and the scrolling list, with both placeholders as hidden children of the
// stack. It needs title_ from buildTitleRow().
QWidget* ProcessTableSection::buildCard() {
    auto* card = new TableCard(this);
    card->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(1, 1, 1, 1);
    column->setSpacing(0);

    auto* header = new ColumnHeaderRow(card);
    header->setFixedHeight(Layout::rowHeight);
    // Its titles read inside the table, as the table's column headers.
    Accessibility::setHidden(header);
    headerRow_ = new QHBoxLayout(header);
    auto* headerRow = headerRow_;
    headerRow->setContentsMargins(Layout::horizontalPadding - 1, 0, Layout::horizontalPadding, 0);
    headerRow->setSpacing(0);
    auto* appTitle = new TextLabel(DashPalette::tertiaryText(), headerFont(), header);
    appTitle->setText(L(QStringLiteral("应用")));
    appTitle->setMinimumWidth(Layout::nameMin);
    headerRow->addWidget(appTitle, 1);
    // headers_ follows the key order, which has to be that of the figure cells in a row, for the
    // stack matches titles to cells by position.
    for (const ProcessSortKey key : allProcessSortKeys) {
        auto* title = new SortableHeader(sortTitle(key), key, columnWidth(key), header);
        connect(title, &QAbstractButton::clicked, this, [this, key] { chooseSort(key); });
        headers_.push_back(title);
        headerRow->addWidget(title);
    }
    // Leaves the rows' action column free, so that the titles do not slide over the buttons.
    headerRow->addSpacing(Layout::actionWidth);
    column->addWidget(header);

    scroll_ = new QScrollArea(card);
    scroll_->setFrameShape(QFrame::NoFrame);
    // The stack follows the viewport's width; its height is at least the minimum that relayout()
    // sets.
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The rows take the focus; the list itself would be a stop that does nothing.
    scroll_->setFocusPolicy(Qt::NoFocus);
    // The column titles stay over their columns whether or not the scroll bar takes room.
    scroll_->verticalScrollBar()->installEventFilter(this);
    scroll_->viewport()->setAutoFillBackground(false);
    // Has no parent yet; setWidget() below hands it to the scroll area, which then owns it.
    auto* content = new ProcessTableRowStack;
    stack_ = content;
    std::vector<QWidget*> columnTitles{appTitle};
    // The name's title goes in front, which is why apply() adds 1 to the sort's raw value to get
    // the column.
    columnTitles.insert(columnTitles.end(), headers_.begin(), headers_.end());
    content->setHeaders(std::move(columnTitles), title_);

    skeletonBox_ = new QWidget(content);
    Accessibility::setHidden(skeletonBox_);  // a picture of rows to come
    auto* skeletonPad = new QVBoxLayout(skeletonBox_);
    skeletonPad->setContentsMargins(16, 8, 16, 8);
    skeleton_ = new AppListSkeletonView(skeletonBox_);
    skeletonPad->addWidget(skeleton_);
    notFound_ = new TextLabel(DashPalette::tertiaryText(), AppFont::font(11), content);
    notFound_->setText(L(QStringLiteral("没有找到这个应用。按回车可关注它，打开后会显示在最上面。")));
    notFound_->setElideMode(Qt::ElideRight);
    notFound_->setFixedHeight(Layout::rowHeight);
    notFound_->setContentsMargins(Layout::horizontalPadding, 0, Layout::horizontalPadding, 0);
    // Hidden explicitly, or both would appear with the stack, unplaced; setItems() shows one when
    // it is listed.
    skeletonBox_->hide();
    notFound_->hide();
    scroll_->setWidget(content);
    // Must follow setWidget(), which turns the automatic background on.
    content->setAutoFillBackground(false);  // the card shows through
    column->addWidget(scroll_, 1);
    return card;
}

// Keeps the header's right margin in step with the scroll bar: a visible bar 10 wide makes it 12 +
// 10 = 22, and a hidden one leaves it at 12. Resize is watched as well because the bar's width can
// change while it is shown. The event itself is passed on.
bool ProcessTableSection::eventFilter(QObject* watched, QEvent* event) {
    if (watched == scroll_->verticalScrollBar() &&
        (event->type() == QEvent::Show || event->type() == QEvent::Hide || event->type() == QEvent::Resize)) {
        const QScrollBar* bar = scroll_->verticalScrollBar();
        const int reserved = bar->isVisible() ? bar->width() : 0;
        headerRow_->setContentsMargins(Layout::horizontalPadding - 1, 0, Layout::horizontalPadding + reserved, 0);
    }
    return QWidget::eventFilter(watched, event);
}

// Refreshes without comparing reports; rows whose content stayed the same return early from
// setContent().
void ProcessTableSection::setReport(const HealthReport& report) {
    report_ = report;
    apply();
}

// An unpinned app leaves the table at this call, before a new report arrives, since apply()
// filters the report's pinned apps by this list.
void ProcessTableSection::setPinnedQueries(const QStringList& pinned) {
    if (pinned == pinned_) return;
    pinned_ = pinned;
    apply();
}

void ProcessTableSection::setSort(ProcessSortKey sort) {
    if (sort == sort_) return;
    sort_ = sort;
    apply();
}

void ProcessTableSection::setFilter(const QString& filter) {
    // The field's own text is echoed back by the view model; setting it again would move the cursor.
    if (field_->text() != filter) field_->setText(filter);
    if (filter == filter_) return;
    filter_ = filter;
    apply();
}

// Stores all four values before a single apply(), so that no refresh mixes a new report with an
// old filter or sort, and the rows are worked out once instead of up to four times.
void ProcessTableSection::setState(const HealthReport& report, const QStringList& pinned, ProcessSortKey sort,
                                   const QString& filter) {
    report_ = report;
    pinned_ = pinned;
    sort_ = sort;
    if (field_->text() != filter) field_->setText(filter);
    filter_ = filter;
    apply();
}

// Serves both the picker and the column titles. The request is emitted even when the sort stays
// the same; only the refresh is skipped then.
void ProcessTableSection::chooseSort(ProcessSortKey sort) {
    if (sort != sort_) {
        sort_ = sort;
        apply();
    }
    emit sortRequested(sort);
}

// Serves Return and the pin button. The name is worked out first, as it depends on the filter that
// is cleared afterwards.
void ProcessTableSection::pinFromFilter() {
    const auto pinnedApps = ProcessTableRows::visiblePinnedApps(report_.watchedApps, pinned_);
    const std::optional<QString> name = ProcessTableRows::pinTarget(report_, filter_, sort_, pinnedApps);
    // A search of nothing but spaces ends here: the pin button shows for it, but there is no name
    // to pin, and the text is left in the field.
    if (!name) return;
    emit pinRequested(*name);
    field_->clear();
    filter_.clear();
    apply();
    emit filterEdited(QString());
}

// Each command keeps its own copy of the process, because the row may show another family or be
// gone by the time a command is chosen. Activating and revealing send the whole record, pinning
// just the display name.
void ProcessTableSection::showProcessMenu(const ZQProcessInfo& process, const QPoint& globalPos) {
    QMenu* menu = DetachedMenu::create();
    DetachedMenu::addCommand(*menu, L(QStringLiteral("切换至该应用")), this,
                             [this, process] { emit activateProcessRequested(process); });
    DetachedMenu::addCommand(*menu, L(QStringLiteral("关注此应用")), this,
                             [this, name = process.displayName] { emit pinRequested(name); });
    DetachedMenu::addCommand(*menu, L(QStringLiteral("在访达中显示")), this,
                             [this, process] { emit revealProcessRequested(process); });
    DetachedMenu::open(menu, globalPos, *this);
}

void ProcessTableSection::showPinnedMenu(const ZQWatchedAppInfo& app, const QPoint& globalPos) {
    QMenu* menu = DetachedMenu::create();
    // Unpinning goes by the query, which is what the pinned list holds, and not by the app's name.
    DetachedMenu::addCommand(*menu, L(QStringLiteral("解除关注")), this,
                             [this, query = app.query] { emit unpinRequested(query); });
    // An app that is not running can only be unpinned.
    if (app.isRunning) {
        DetachedMenu::addCommand(*menu, L(QStringLiteral("切换至该应用")), this,
                                 [this, app] { emit activateWatchedAppRequested(app); });
        DetachedMenu::addCommand(*menu, L(QStringLiteral("在访达中显示")), this,
                                 [this, app] { emit revealWatchedAppRequested(app); });
    }
    DetachedMenu::open(menu, globalPos, *this);
}

// A row from the pool is already connected and adopted, so nothing may be connected again. It
// still holds its last family's content until apply() fills it.
ProcessRow* ProcessTableSection::newProcessRow() {
    if (!sparePool_.empty()) {
        // A row another family left: cheaper than a new widget while the user types.
        ProcessRow* row = sparePool_.back();
        sparePool_.pop_back();
        return row;
    }
    auto* row = new ProcessRow(stack_);
    adoptRow(row);
    connect(row, &ProcessRow::activateRequested, this, &ProcessTableSection::activateProcessRequested);
    connect(row, &ProcessRow::pinRequested, this, &ProcessTableSection::pinRequested);
    connect(row, &ProcessRow::revealRequested, this, &ProcessTableSection::revealProcessRequested);
    connect(row, &ProcessRow::contextMenuRequested, this, &ProcessTableSection::showProcessMenu);
    return row;
}

// Built anew each time: the pool takes process rows only.
PinnedAppRow* ProcessTableSection::newPinnedRow() {
    auto* row = new PinnedAppRow(stack_);
    adoptRow(row);
    connect(row, &PinnedAppRow::activateRequested, this, &ProcessTableSection::activateWatchedAppRequested);
    connect(row, &PinnedAppRow::revealRequested, this, &ProcessTableSection::revealWatchedAppRequested);
    connect(row, &PinnedAppRow::unpinRequested, this, &ProcessTableSection::unpinRequested);
    connect(row, &PinnedAppRow::contextMenuRequested, this, &ProcessTableSection::showPinnedMenu);
    return row;
}

// Done once per widget, when it is created. The lambdas hold the row itself, not its content, so
// they stay right when it is reused for another family.
void ProcessTableSection::adoptRow(ProcessRowBase* row) {
    // New widgets join the end of the window's tab order; rows belong where the list stands.
    QWidget::setTabOrder(stack_, row);
    connect(row->keys(), &RowKeys::moveRequested, this, [this, row](RowKeys::Move move) { rows_.move(row, move); });
    connect(row, &ProcessRowBase::focused, this, [this, row] {
        rows_.setCurrent(row);
        // A row a refresh hands the focus stands where the focused one stood: the view stays.
        if (!applying_) scroll_->ensureWidgetVisible(row, 0, 0);
    });
}

// Finds where the focus should go when the row that held it leaves: the index of a key in the
// other part of the table, or none. If a family with members 410 and 412 is pinned, its row's
// successor is the pinned app whose family PIDs include 410 or 412; unpinning runs the same test
// the other way. One shared PID is enough.
std::optional<size_t> ProcessTableSection::successor(const ProcessRowBase& left, const std::vector<RowKey>& keys) const {
    // An app that was pinned or unpinned goes on in the other part of the table, as the family
    // whose processes the pinned app counts.
    const auto counts = [](const ZQWatchedAppInfo& app, const ZQProcessInfo& family) {
        // As in KeepTest, a family without a member list counts as its own PID.
        const std::vector<int64_t> members = family.memberPIDs.empty() ? std::vector<int64_t>{family.pid} : family.memberPIDs;
        return std::any_of(members.begin(), members.end(), [&app](int64_t pid) {
            return std::find(app.familyPIDs.begin(), app.familyPIDs.end(), pid) != app.familyPIDs.end();
        });
    };
    // Looks in the report's whole list; the keys passed in already name only apps that are still
    // pinned.
    const auto appOf = [this](const QString& query) -> const ZQWatchedAppInfo* {
        for (const ZQWatchedAppInfo& app : report_.watchedApps)
            if (app.query == query) return &app;
        return nullptr;
    };
    // A key carries just the PID, so the full record is looked up in the lists the rows came from,
    // again with the search matches first.
    const auto familyOf = [this](int64_t pid) -> const ZQProcessInfo* {
        for (const auto* list : {&report_.filterMatches, &report_.topCPU, &report_.topMEM, &report_.topDISK, &report_.topNET})
            for (const ZQProcessInfo& p : *list)
                if (p.pid == pid) return &p;
        return nullptr;
    };
    // One of the two is null, which decides the kind of key looked for; a key of the row's own
    // kind is passed over.
    const auto* family = qobject_cast<const ProcessRow*>(&left);
    const auto* pinned = qobject_cast<const PinnedAppRow*>(&left);
    for (size_t i = 0; i < keys.size(); ++i) {
        if (family && keys[i].pinned) {
            if (const ZQWatchedAppInfo* app = appOf(keys[i].query); app && counts(*app, family->process())) return i;
        } else if (pinned && !keys[i].pinned) {
            if (const ZQProcessInfo* p = familyOf(keys[i].family); p && counts(pinned->app(), *p)) return i;
        }
    }
    return std::nullopt;
}

// Takes a row the list no longer needs. Process rows go to the pool until it holds searchCap of
// them; the surplus and the pinned rows are deleted.
void ProcessTableSection::retireRow(ProcessRowBase* row) {
    auto* family = qobject_cast<ProcessRow*>(row);
    if (family && sparePool_.size() < size_t(ProcessTableLogic::searchCap)) {
        // A pooled row must not come back with the hover of its former place.
        family->resetHover();
        sparePool_.push_back(family);
    } else {
        // Deleted later and not at once, because the refresh may have been started by a signal of
        // this very row, whose handler is then still running.
        row->deleteLater();
    }
}

ProcessRowBase* ProcessTableSection::currentRow() const {
    return rows_.current();
}

// Brings the whole section in line with report_, pinned_, sort_ and filter_; callers store their
// change first. The controls are set before the rows. It emits none of the section's signals
// itself, so the callers announce what the user changed.
void ProcessTableSection::apply() {
    picker_->setSelectedIndex(rawValue(sort_));
    // The table's sorted column first: a header tells its new state as it changes.
    stack_->setSortColumn(1 + rawValue(sort_));
    for (SortableHeader* h : headers_) h->setCurrent(h->key() == sort_);
    // Goes by the untrimmed text, so that even a few spaces can be cleared with the button.
    const bool hasText = !filter_.isEmpty();
    pinButton_->setVisible(hasText);
    clearButton_->setVisible(hasText);

    const std::vector<ZQWatchedAppInfo> pinned = ProcessTableRows::visiblePinnedApps(report_.watchedApps, pinned_);
    const std::vector<ZQProcessInfo> rows = ProcessTableRows::rows(report_, filter_, sort_, pinned);
    // Pinned apps come first and families after them. fill depends on this order to tell from an
    // index alone which kind of row it has.
    std::vector<RowKey> keys;
    keys.reserve(pinned.size() + rows.size());
    // A pinned app is known by its query and a family by its PID; the flag keeps the two kinds
    // apart and the unused field gets a fixed value. As long as a key stays the same, the figures
    // may change without the row becoming another one.
    for (const ZQWatchedAppInfo& app : pinned) keys.push_back({true, app.query, 0});
    for (const ZQProcessInfo& process : rows) keys.push_back({false, QString(), process.pid});

    // The kind of widget must follow key.pinned, since fill casts by it without checking.
    const auto make = [this](const RowKey& key, size_t) -> ProcessRowBase* {
        if (key.pinned) return newPinnedRow();
        return newProcessRow();
    };
    const auto fill = [&](ProcessRowBase* row, size_t i) {
        if (i < pinned.size()) {
            static_cast<PinnedAppRow*>(row)->setContent(pinned[i], sort_);
        } else {
            // The stripes count the pinned rows too. With 2 pinned, the first process row gives (2
            // + 0) % 2 = 0 and is plain; with 3 it gives 1 and is striped.
            const size_t at = i - pinned.size();
            static_cast<ProcessRow*>(row)->setContent(rows[at], sort_, ProcessTableRows::striped(pinned.size(), at));
        }
    };
    const auto place = [&](const std::vector<ProcessRowBase*>&) {
        std::vector<QWidget*> items(rows_.rows().begin(), rows_.rows().end());
        // A pinned app stands in its own row, not among the families: it too counts as found.
        // Before the first report nothing was searched, so nothing can be said not to match.
        if (rows.empty() && !ProcessTableRows::anyRunningMatch(report_, filter_, pinned))
            items.push_back(filter_.trimmed().isEmpty() || report_.pending ? skeletonBox_
                                                                           : static_cast<QWidget*>(notFound_));
        // When the same widgets stand in the same order, only their contents have changed, and the
        // stack is neither placed again nor reported as a changed table. The stack gets a copy, as
        // shown_ keeps the list for the next comparison.
        if (items != shown_) {
            stack_->setItems(items, rows_.size());
            shown_ = std::move(items);
        }
    };
    // Set around the update so that a row which takes the focus during it does not scroll the
    // view; focus from a click or a key still does.
    applying_ = true;
    rows_.update(keys, make, fill, place);
    applying_ = false;
}

// In display order. The placeholders never appear here, since they are added to the stack's items
// and not to rows_.
std::vector<ProcessRow*> ProcessTableSection::processRows() const {
    std::vector<ProcessRow*> out;
    for (QWidget* w : rows_.rows())
        if (auto* row = qobject_cast<ProcessRow*>(w)) out.push_back(row);
    return out;
}

std::vector<PinnedAppRow*> ProcessTableSection::pinnedRows() const {
    std::vector<PinnedAppRow*> out;
    for (QWidget* w : rows_.rows())
        if (auto* row = qobject_cast<PinnedAppRow*>(w)) out.push_back(row);
    return out;
}

SortableHeader* ProcessTableSection::columnHeader(ProcessSortKey key) const {
    for (SortableHeader* h : headers_)
        if (h->key() == key) return h;
    return nullptr;
}
