#include "ui/popover/MenuBarPopoverView.h"

#include "localization/LocalizedText.h"
#include "menubar/MenuBarState.h"
#include "menubar/PopoverSnapshot.h"
#include "ui/common/Accessibility.h"
#include "ui/common/AppListPlaceholders.h"
#include "ui/common/Buttons.h"
#include "ui/common/DetachedMenu.h"
#include "ui/common/PointerHover.h"
#include "ui/common/TextLabel.h"
#include "ui/common/Widgets.h"
#include "ui/popover/DiagnosticControls.h"
#include "ui/popover/PopoverModel.h"
#include "ui/popover/PopoverProcessRow.h"
#include "ui/popover/PopoverSections.h"
#include "ui_style/DashPalette.h"
#include "ui_style/LanguageController.h"
#include "ui_style/SymbolIcons.h"

#include <QCursor>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPainter>
#include <QShowEvent>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <optional>

namespace {

using popover_detail::MetricRowsView;
using popover_detail::StatusBlockView;

// A chip that adds or removes one metric of the menu-bar label. It shows the label's selection as
// published, never a state of its own.
class MetricChip : public HoverButton {
public:
    MetricChip(MenuBarMetric metric, QWidget* parent) : HoverButton(parent), metric_(metric) {
        setObjectName(QStringLiteral("popover.metric.") + rawValue(metric));
        setCheckable(true);  // read out as checked while active
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setMinimumHeight(24);
        setText(PopoverModel::metricShortName(metric));
        const QString name = title(metric).resolved();
        setToolTip(UiText::plainToolTip(name));
        setAccessibleName(name);
        setFont(AppFont::font(10, QFont::Medium));
    }

    void setActive(bool active) {
        setChecked(active);
        update();
    }

    QSize sizeHint() const override { return {symbolSide() + 3 + textWidth() + 8, 24}; }
    // Never narrower than its name alone: the symbol goes first.
    QSize minimumSizeHint() const override { return {textWidth() + 8, 24}; }

protected:
    // A click asks for the change; the chip shows it once the label state publishes it, so a
    // screen reader hears of the one change.
    void nextCheckState() override {}

    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const bool active = isChecked();
        if (active) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(withAlpha(DashPalette::accent().resolved(), 0.16));
            const qreal radius = height() / 2.0;
            painter.drawRoundedRect(QRectF(rect()), radius, radius);
        }
        const QColor tint = (active ? DashPalette::accent() : DashPalette::secondaryText()).resolved();
        // Where the name does not fit beside the symbol, the name goes whole and the symbol goes.
        const bool symbol = textWidth() + 8 + symbolSide() + 3 <= width() || textWidth() + 8 > width();
        const int symbolRoom = symbol ? symbolSide() + 3 : 0;
        const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, std::max(0, width() - 8 - symbolRoom));
        const int contentWidth = symbolRoom + fontMetrics().horizontalAdvance(shown);
        const qreal left = (width() - contentWidth) / 2.0;
        // The chip always shows the full battery, whatever the charge.
        if (symbol) {
            SymbolIcons::paint(painter, iconName(metric_, false, std::nullopt),
                               QRectF(left, (height() - symbolSide()) / 2.0, symbolSide(), symbolSide()), tint);
        }
        painter.setPen(tint);
        painter.drawText(QRectF(left + symbolRoom, 0, width(), height()), Qt::AlignLeft | Qt::AlignVCenter, shown);
        paintFocusRing(painter, height() / 2.0);
    }

private:
    static int symbolSide() { return 12; }  // a 9-point symbol
    // Whole pixels, rounded up: the name is shortened when its width exceeds the room by a fraction.
    int textWidth() const { return int(std::ceil(QFontMetricsF(font()).horizontalAdvance(text()))); }
    MenuBarMetric metric_;
};

// The capsule behind the chips.
class ChipRow : public QWidget {
public:
    explicit ChipRow(QWidget* parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(DashPalette::controlBg().resolved());
        const qreal radius = height() / 2.0;
        painter.drawRoundedRect(QRectF(rect()), radius, radius);
    }
};

// The app list's rows, read by assistive technology as a table of the app's name and its value.
class AppTable : public QWidget, public Accessibility::AccessibleTable {
public:
    AppTable(QWidget* caption, QWidget* parent) : QWidget(parent), caption_(caption) {}

    void setRows(const std::vector<PopoverProcessRow*>& rows, ProcessSortKey sort) {
        const bool moved = rows != rows_;
        rows_ = rows;
        sort_ = sort;
        if (moved) Accessibility::tableChanged(this);
    }

    int tableColumnCount() const override { return 2; }
    int tableRowCount() const override { return int(rows_.size()); }
    QWidget* tableRow(int row) const override { return rows_[size_t(row)]; }
    QWidget* tableCell(int row, int column) const override {
        PopoverProcessRow* cells = rows_[size_t(row)];
        return column == 0 ? static_cast<QWidget*>(cells->activateButton()) : cells->valueCell();
    }
    QString tableColumnTitle(int column) const override {
        return column == 0 ? L(QStringLiteral("应用")) : PopoverModel::sortTitle(sort_);
    }
    QWidget* tableCaption() const override { return caption_; }

private:
    std::vector<PopoverProcessRow*> rows_;
    QWidget* caption_;
    ProcessSortKey sort_ = ProcessSortKey::cpu;
};

// The app list's title beside the sort picker, or above it where the two do not fit side by side
// (a language with longer words): the title is never cut.
class AppListHeader : public QWidget {
public:
    AppListHeader(TextLabel* title, QWidget* picker, QWidget* parent) : QWidget(parent), title_(title), picker_(picker) {
        title_->setParent(this);
        picker_->setParent(this);
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override {
        const int title = title_->sizeHint().height();
        const int picker = picker_->sizeHint().height();
        return sideBySide(width) ? std::max(title, picker) : title + stackedGap + picker;
    }
    QSize sizeHint() const override {
        const int width = title_->sizeHint().width() + besideGap + picker_->sizeHint().width();
        return {width, heightForWidth(width)};
    }
    QSize minimumSizeHint() const override {
        const int width = std::max(title_->minimumSizeHint().width(), picker_->sizeHint().width());
        return {width, heightForWidth(width)};
    }

protected:
    void resizeEvent(QResizeEvent*) override {
        const QSize title = title_->sizeHint();
        const QSize picker = picker_->sizeHint();
        if (sideBySide(width())) {
            const int row = height();
            title_->setGeometry(0, (row - title.height()) / 2, width() - besideGap - picker.width(), title.height());
            picker_->setGeometry(width() - picker.width(), (row - picker.height()) / 2, picker.width(), picker.height());
        } else {
            title_->setGeometry(0, 0, width(), title.height());
            picker_->setGeometry(width() - picker.width(), title.height() + stackedGap, picker.width(), picker.height());
        }
    }

private:
    static constexpr int besideGap = 8;
    static constexpr int stackedGap = 6;
    bool sideBySide(int width) const {
        return title_->sizeHint().width() + besideGap + picker_->sizeHint().width() <= width;
    }

    TextLabel* title_;
    QWidget* picker_;
};

QVBoxLayout* column(QWidget* section, int spacing, const QMargins& margins) {
    auto* layout = new QVBoxLayout(section);
    layout->setSpacing(spacing);
    layout->setContentsMargins(margins);
    return layout;
}

}  // namespace

MenuBarPopoverView::MenuBarPopoverView(PopoverSnapshot& snap, MenuBarState& menuBarState, QWidget* parent)
    : MenuBarPopoverView(snap, menuBarState, LanguageController::shared(), parent) {}

MenuBarPopoverView::MenuBarPopoverView(PopoverSnapshot& snap, MenuBarState& menuBarState, LanguageController& language,
                                       QWidget* parent)
    : QWidget(parent), snap_(snap), menuBarState_(menuBarState), language_(language) {
    rows_.options().tabStops = KeyedRowList<int64_t, PopoverProcessRow>::TabStops::eachRow;
    rows_.options().focusWidget = [](PopoverProcessRow* row) { return static_cast<QWidget*>(row->activateButton()); };
    Accessibility::install();
    setObjectName(QStringLiteral("popover"));
    Accessibility::setRole(this, QAccessible::Grouping);
    // A name that stays: a name that changed with every report made a screen reader read the group
    // again at each move inside it.
    setAccessibleName(QStringLiteral("Vantorix"));
    setFixedWidth(panelWidth);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    statusBlock_ = new StatusBlockView(this);
    metricRows_ = new MetricRowsView(this);
    const std::initializer_list<QWidget*> sections{buildTopBar(), buildQuickControls(), statusBlock_, metricRows_,
                                                  buildAppList(), buildFooter()};
    // Assistive technology reads the children in the order they were made: raised one by one in
    // the order they stand, the sections and the dividers between them read top to bottom.
    for (QWidget* section : sections) {
        if (section != *sections.begin()) {
            auto* divider = new Divider(this);
            divider->raise();
            layout->addWidget(divider);
        }
        section->raise();
        layout->addWidget(section);
    }

    connect(&snap_, &PopoverSnapshot::reportChanged, this, &MenuBarPopoverView::reportChanged);
    connect(&snap_, &PopoverSnapshot::sortChanged, this, [this] {
        appListChanged();
        fitHeight();
        PointerHover::followPointer(*this);
    });
    connect(&menuBarState_, &MenuBarState::activeMetricsChanged, this, &MenuBarPopoverView::quickControlsChanged);
    connect(&menuBarState_, &MenuBarState::activeStyleChanged, this, &MenuBarPopoverView::quickControlsChanged);
    quickControlsChanged();
    reportChanged();
}

QWidget* MenuBarPopoverView::buildTopBar() {
    auto* bar = new QWidget(this);
    auto* layout = new QHBoxLayout(bar);
    layout->setContentsMargins(12, 9, 12, 6);
    layout->setSpacing(6);
    auto* icon = new QLabel(bar);
    icon->setTextFormat(Qt::PlainText);
    icon->setFixedSize(14, 14);
    icon->setScaledContents(true);
    icon->hide();
    // The title beside it names the app.
    Accessibility::setHidden(icon);
    appIcon_ = icon;
    layout->addWidget(icon);
    auto* title = new TextLabel(DashPalette::secondaryText(), AppFont::font(11, QFont::DemiBold),
                                TextLabel::Sizing::textBox, bar);
    title->setText(QStringLiteral("Vantorix"));
    layout->addWidget(title);
    layout->addStretch(1);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(4);
    struct Button {
        const char* symbol;
        QString help;
        void (MenuBarPopoverView::*request)();
    };
    const Button topButtons[] = {
        {"arrow.clockwise", L(QStringLiteral("刷新")), &MenuBarPopoverView::refreshRequested},
        {"chart.xyaxis.line", L(QStringLiteral("卡顿时间线 · 过去 24 小时")), &MenuBarPopoverView::openTimelineRequested},
        {"macwindow", L(QStringLiteral("打开 Vantorix 主窗口")), &MenuBarPopoverView::openMainWindowRequested},
    };
    for (const Button& entry : topButtons) {
        IconButton* button = DiagnosticControls::iconButton(QString::fromLatin1(entry.symbol), 10,
                                                            SymbolIcons::Weight::medium, DashPalette::secondaryText(), bar);
        button->setToolTip(UiText::plainToolTip(entry.help));
        button->setAccessibleName(entry.help);
        connect(button, &QAbstractButton::clicked, this, entry.request);
        buttons->addWidget(button);
        topBarButtons_.push_back(button);
    }
    IconButton* settings = DiagnosticControls::iconButton(QStringLiteral("ellipsis.circle"), 12,
                                                          SymbolIcons::Weight::regular, DashPalette::secondaryText(), bar);
    settings->setObjectName(QStringLiteral("popover.menu"));
    settings->setAccessibleName(L(QStringLiteral("更多选项")));  // it has no help text to read
    connect(settings, &QAbstractButton::clicked, this, &MenuBarPopoverView::showSettingsMenu);
    buttons->addWidget(settings);
    topBarButtons_.push_back(settings);
    layout->addLayout(buttons);
    return bar;
}

QWidget* MenuBarPopoverView::buildQuickControls() {
    auto* section = new QWidget(this);
    QVBoxLayout* layout = column(section, 5, QMargins(12, 6, 12, 6));
    auto* chips = new ChipRow(section);
    auto* row = new QHBoxLayout(chips);
    row->setContentsMargins(2, 2, 2, 2);
    row->setSpacing(2);
    for (const MenuBarMetric metric : PopoverModel::quickMetrics) {
        auto* chip = new MetricChip(metric, chips);
        connect(chip, &QAbstractButton::clicked, this, [this, metric] { emit metricToggleRequested(metric); });
        row->addWidget(chip);
        chips_.emplace_back(metric, chip);
    }
    layout->addWidget(chips);

    stylePicker_ = new SegmentedPicker({L(QStringLiteral("紧凑单行")), L(QStringLiteral("双轨堆叠"))},
                                       SegmentedPicker::Size::mini, section);
    stylePicker_->setObjectName(QStringLiteral("popover.style"));
    stylePicker_->setAccessibleName(L(QStringLiteral("菜单栏样式")));
    connect(stylePicker_, &SegmentedPicker::segmentChosen, this, [this](int index) {
        emit styleRequested(index == 0 ? MenuBarStyle::inline_ : MenuBarStyle::stacked);
    });
    layout->addWidget(stylePicker_, 0, Qt::AlignHCenter);
    return section;
}

QWidget* MenuBarPopoverView::buildAppList() {
    auto* section = new QWidget(this);
    QVBoxLayout* layout = column(section, 6, QMargins(14, 10, 14, 10));
    auto* title = new TextLabel(DashPalette::secondaryText(), AppFont::font(11, QFont::Medium),
                                TextLabel::Sizing::textBox, section);
    title->setText(L(QStringLiteral("用得最多的应用")));
    title->setElideMode(Qt::ElideRight);
    QStringList segments;
    for (const ProcessSortKey key : PopoverModel::sortSegments) segments << PopoverModel::sortTitle(key);
    sortPicker_ = new SegmentedPicker(segments, SegmentedPicker::Size::small, section);
    sortPicker_->setObjectName(QStringLiteral("popover.sort"));
    connect(sortPicker_, &SegmentedPicker::segmentChosen, this,
            [this](int index) { snap_.setSort(PopoverModel::sortSegments[size_t(index)]); });
    layout->addWidget(new AppListHeader(title, sortPicker_, section));

    emptyState_ = new AppListEmptyStateView(section);
    layout->addWidget(emptyState_);
    rowsBox_ = new AppTable(title, section);
    auto* rows = new QVBoxLayout(rowsBox_);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    rows_.setLayout(rows);
    layout->addWidget(rowsBox_);
    return section;
}

QWidget* MenuBarPopoverView::buildFooter() {
    auto* footer = new QWidget(this);
    auto* layout = new QHBoxLayout(footer);
    layout->setContentsMargins(14, 10, 14, 10);
    // The link to the main window: text and a chevron in the accent colour.
    auto* link = new LinkButton(AppFont::font(12, QFont::Medium), footer);
    link->setObjectName(QStringLiteral("popover.open"));
    link->setText(L(QStringLiteral("打开 Vantorix 主窗口")));
    link->setAccessibleName(link->text());
    link->setChevron(10);
    link->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    connect(link, &QAbstractButton::clicked, this, &MenuBarPopoverView::openMainWindowRequested);
    layout->addWidget(link, 1, Qt::AlignLeft);
    updateTime_ = new TextLabel(DashPalette::tertiaryText(), AppFont::font(10), TextLabel::Sizing::textBox, footer);
    updateTime_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    layout->addWidget(updateTime_);
    return footer;
}

void MenuBarPopoverView::setAppIcon(const QIcon& icon) {
    auto* label = static_cast<QLabel*>(appIcon_);
    label->setPixmap(icon.isNull() ? QPixmap() : icon.pixmap(QSize(14, 14), devicePixelRatioF()));
    label->setVisible(!icon.isNull());
}

void MenuBarPopoverView::reportChanged() {
    const HealthReport& r = snap_.report();
    statusBlock_->display(PopoverModel::statusBlock(r));
    metricRows_->display(PopoverModel::metricLines(r));
    appListChanged();
    updateTime_->setText(PopoverModel::updateTimeText(r));
    fitHeight();
    // The rows moved with the new order; the pointer did not.
    PointerHover::followPointer(*this);
}

void MenuBarPopoverView::quickControlsChanged() {
    const std::vector<MenuBarMetric>& active = menuBarState_.activeMetrics();
    for (const auto& [metric, chip] : chips_)
        static_cast<MetricChip*>(chip)->setActive(std::find(active.begin(), active.end(), metric) != active.end());
    switch (menuBarState_.activeStyle()) {
    case MenuBarStyle::inline_: stylePicker_->setSelectedIndex(0); break;
    case MenuBarStyle::stacked: stylePicker_->setSelectedIndex(1); break;
    case MenuBarStyle::minimal: stylePicker_->setSelectedIndex(std::nullopt); break;
    }
}

void MenuBarPopoverView::appListChanged() {
    const ProcessSortKey sort = snap_.sort();
    const auto segment = std::find(PopoverModel::sortSegments.begin(), PopoverModel::sortSegments.end(), sort);
    sortPicker_->setSelectedIndex(int(segment - PopoverModel::sortSegments.begin()));

    const std::vector<ZQProcessInfo> rows = PopoverModel::appRows(snap_.report(), sort);
    std::vector<int64_t> pids;
    pids.reserve(rows.size());
    for (const ZQProcessInfo& process : rows) pids.push_back(process.pid);
    const auto make = [this](int64_t, size_t) {
        auto* row = new PopoverProcessRow(rowsBox_);
        // Qt would show a row added to an open list only later, after the panel took its height.
        row->show();
        connect(row, &PopoverProcessRow::activateRequested, this, &MenuBarPopoverView::activateProcessRequested);
        connect(row, &PopoverProcessRow::inspectRequested, this, &MenuBarPopoverView::inspectProcessRequested);
        connect(row, &PopoverProcessRow::contextMenuRequested, this, &MenuBarPopoverView::showProcessMenu);
        connect(row->keys(), &RowKeys::moveRequested, this,
                [this, row](RowKeys::Move move) { rows_.move(row->activateButton(), move); });
        return row;
    };
    const auto fill = [&](PopoverProcessRow* row, size_t i) {
        row->setContent(rows[i], PopoverModel::valueText(rows[i], sort), PopoverModel::relativeFraction(rows[i], rows, sort));
    };
    rows_.update(pids, make, fill);
    static_cast<AppTable*>(rowsBox_)->setRows(rows_.rows(), sort);
    // Tab: each row's app, then its "View live metrics", in the list's order, and the footer's link
    // after the list, as they stand on screen (rows are made long after the link).
    QWidget* previous = sortPicker_->segment(sortPicker_->count() - 1);
    for (PopoverProcessRow* row : rows_.rows()) {
        QWidget::setTabOrder(previous, row->activateButton());
        QWidget::setTabOrder(row->activateButton(), row->inspectButton());
        previous = row->inspectButton();
    }
    if (auto* link = findChild<LinkButton*>(QStringLiteral("popover.open"))) QWidget::setTabOrder(previous, link);
    emptyState_->setReading(snap_.report().pending);
    emptyState_->setVisible(rows.empty());
    rowsBox_->setVisible(!rows.empty());
}

void MenuBarPopoverView::fitHeight() {
    // A section passes a new size of its content (a verdict on more lines, rows come or gone) up to
    // this layout only when its own layout runs, which Qt posts for later or for the next show:
    // measured before that, the panel would keep the old height and squeeze the rows into it.
    // Innermost first, so each one hears of the sizes below it.
    const QList<QWidget*> inner = findChildren<QWidget*>();
    for (auto it = inner.crbegin(); it != inner.crend(); ++it)
        if (QLayout* own = (*it)->layout()) own->activate();
    QLayout* main = layout();
    main->invalidate();
    main->activate();
    const int height = main->hasHeightForWidth() ? main->totalHeightForWidth(panelWidth) : main->totalSizeHint().height();
    setFixedHeight(height);
    // Inside a wrapper window (the localized root), the window follows the panel's height, and
    // takes it now rather than after it shows: the shell places it by that size.
    for (QWidget* outer = parentWidget(); outer != nullptr; outer = outer->parentWidget())
        if (QLayout* own = outer->layout()) own->activate();
    if (QWidget* top = window(); top != this && top->layout() != nullptr) top->adjustSize();
}

std::vector<PopoverProcessRow*> MenuBarPopoverView::processRows() const {
    return rows_.rows();
}

QAbstractButton* MenuBarPopoverView::chip(MenuBarMetric metric) const {
    for (const auto& [m, chip] : chips_)
        if (m == metric) return chip;
    return nullptr;
}

IconButton* MenuBarPopoverView::topBarButton(const QString& symbol) const {
    for (IconButton* button : topBarButtons_)
        if (button->symbol() == symbol) return button;
    return nullptr;
}

PopoverSettingsMenu::Commands MenuBarPopoverView::settingsCommands() {
    // The tray's menu outlives this view: a language change replaces the view under it.
    const QPointer<MenuBarPopoverView> self(this);
    PopoverSettingsMenu::Commands commands;
    commands.openMainWindow = [self] {
        if (self) emit self->openMainWindowRequested();
    };
    commands.refresh = [self] {
        if (self) emit self->refreshRequested();
    };
    commands.exportReport = [self] {
        if (self) emit self->exportReportRequested();
    };
    commands.openTimeline = [self] {
        if (self) emit self->openTimelineRequested();
    };
    commands.toggleMetric = [self](MenuBarMetric metric) {
        if (self) emit self->metricToggleRequested(metric);
    };
    commands.setStyle = [self](MenuBarStyle style) {
        if (self) emit self->styleRequested(style);
    };
    return commands;
}

void MenuBarPopoverView::fillSettingsMenu(QMenu& menu) {
    PopoverSettingsMenu::fill(menu, menuBarState_, language_, settingsCommands());
}

void MenuBarPopoverView::showSettingsMenu() {
    QMenu* menu = DetachedMenu::create();
    fillSettingsMenu(*menu);
    DetachedMenu::open(menu, QCursor::pos());
}

void MenuBarPopoverView::showProcessMenu(const ZQProcessInfo& process, const QPoint& globalPos) {
    QMenu* menu = DetachedMenu::create();
    DetachedMenu::addCommand(*menu, L(QStringLiteral("切换至该应用")), this,
                             [this, process] { emit activateProcessRequested(process); });
    DetachedMenu::addCommand(*menu, L(QStringLiteral("查看实时指标")), this,
                             [this, process] { emit inspectProcessRequested(process); });
    DetachedMenu::open(menu, globalPos, *this);
}

void MenuBarPopoverView::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), DashPalette::window().resolved());
}

void MenuBarPopoverView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (event->spontaneous()) return;
    // A screen reader hears the verdict and the score once as the popover opens, then its first
    // control without cutting them off. The group bears the app's own name, which a screen reader
    // passes over as a mere container, so it says nothing of the health itself.
    const PopoverModel::StatusBlock status = PopoverModel::statusBlock(snap_.report());
    Accessibility::announce(this, status.verdict + QStringLiteral(", ") + L(QStringLiteral("健康分")) +
                                      QStringLiteral(" ") + status.score);
    // It opens on its first control, whichever had the focus when it closed, so that a screen
    // reader starts at its top.
    for (QWidget* w = nextInFocusChain(); w != this && isAncestorOf(w); w = w->nextInFocusChain()) {
        if ((w->focusPolicy() & Qt::TabFocus) && w->isVisibleTo(this) && w->isEnabled()) {
            w->setFocus(Qt::PopupFocusReason);
            break;
        }
    }
    emit appeared();
}
