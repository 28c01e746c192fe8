/*
 * Builds the widgets of the table's rows, turns clicks and keys into requests, and refreshes a
 * row's texts in place. The base class lays out a name cell, four figure cells and two buttons; a
 * click on the cells or an activating key first asks canActivate() and then calls the subclass's
 * activate(), which emits the signal. New content comes in through setContent(), which compares it
 * with what the row shows before formatting anything. Hover is a flag kept by the enter and leave
 * events, while focus is asked of the widget at each paint.
 */
#include "ui/dashboard/ProcessRow.h"

#include "localization/LocalizedText.h"
#include "metrics/MetricThresholds.h"
#include "ui/common/TextLabel.h"
#include "ui/common/Widgets.h"
#include "ui/dashboard/ProcessTableRows.h"
#include "ui_style/DashPalette.h"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>

namespace {

using Layout = ProcessTableLayout;

// The width is fixed so that the cells stand under the header's titles whatever their text; a
// longer text is cut with an ellipsis at its right end.
TextLabel* valueCell(int width, QWidget* parent) {
    auto* cell = new TextLabel(DashPalette::primaryText(), AppFont::font(12, QFont::Normal, true), parent);
    cell->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    cell->setElideMode(Qt::ElideRight);
    cell->setFixedWidth(width);
    Accessibility::setTableCell(cell);
    return cell;
}

// The sort column's cell in medium weight and full colour; the others regular at 0.8. The weight
// changes only with the sort.
void emphasise(TextLabel* cell, bool selected, const DynamicColor& color, bool resorted) {
    // An equal font is not set again. When the sort goes from CPU to memory, those two cells
    // change weight while disk and network keep their font untouched.
    if (resorted) {
        QFont f = cell->font();
        f.setWeight(selected ? QFont::Medium : QFont::Normal);
        if (f != cell->font()) cell->setFont(f);
    }
    // Set at each call, unlike the weight: the CPU cell's colour follows its value and can change
    // while the sort stays.
    cell->setColor(selected ? color : withAlpha(color, 0.8));
}

}  // namespace

IconButton* ProcessRowBase::newActionButton(const QString& symbol, const QString& help, QWidget* parent) {
    auto* button = new IconButton(
        symbol, {.hoverColor = DashPalette::primaryText(), .cachedSymbol = true}, parent);
    button->setToolTip(UiText::plainToolTip(help));
    button->setAccessibleName(help);
    button->setFixedSize(22, 20);
    // The row's menu offers what its buttons do; the keyboard reaches the row, not each button.
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

QString ProcessRowBase::accessibleText() const {
    return Accessibility::joinedText(nameBox_);
}

// The subclass supplies both buttons' symbols and help texts and connects their clicks itself. The
// widgets join the layout from left to right in the column header's order, and the name cell alone
// stretches. The key handlers call virtual methods, which reach the subclass because they run
// after construction.
ProcessRowBase::ProcessRowBase(const QString& firstSymbol, const QString& firstHelp, const QString& secondSymbol,
                               const QString& secondHelp, QWidget* parent)
    : QWidget(parent) {
    setFixedHeight(Layout::rowHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Not a stop of its own: the table lets the focus into one row and moves it with the arrows.
    setFocusPolicy(Qt::ClickFocus);
    Accessibility::setTableCell(this);
    keys_ = new RowKeys(this);
    connect(keys_, &RowKeys::activateRequested, this, [this] {
        if (canActivate()) activate();
    });
    connect(keys_, &RowKeys::menuRequested, this, [this](const QPoint& at) { requestContextMenu(at); });
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(Layout::horizontalPadding, 0, Layout::horizontalPadding, 0);
    row->setSpacing(0);

    auto* name = new QWidget(this);
    nameBox_ = name;
    name->setMinimumWidth(Layout::nameMin);
    // Presses on the name's labels fall through to the row, whose press and release handlers
    // decide whether they make a click.
    name->setAttribute(Qt::WA_TransparentForMouseEvents);
    nameCell_ = new QHBoxLayout(name);
    nameCell_->setContentsMargins(0, 0, 0, 0);
    nameCell_->setSpacing(6);
    row->addWidget(name, 1);

    cpu_ = valueCell(Layout::cpuWidth, this);
    memory_ = valueCell(Layout::memWidth, this);
    disk_ = valueCell(Layout::diskWidth, this);
    network_ = valueCell(Layout::netWidth, this);
    for (TextLabel* cell : {cpu_, memory_, disk_, network_}) row->addWidget(cell);

    actions_ = new QWidget(this);
    actions_->setFixedWidth(Layout::actionWidth);
    auto* buttons = new QHBoxLayout(actions_);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(2);
    buttons->addStretch(1);
    first_ = newActionButton(firstSymbol, firstHelp, actions_);
    second_ = newActionButton(secondSymbol, secondHelp, actions_);
    for (IconButton* button : {first_, second_}) {
        // The row is the table's one stop; its menu offers what the buttons do.
        button->setFocusPolicy(Qt::NoFocus);
        Accessibility::setRowControl(button);
        buttons->addWidget(button);
    }
    row->addWidget(actions_);
    // Comes last because it sets the opacity of both buttons, which must exist by then.
    setHovered(false);
}

void ProcessRowBase::setPlainTip(QWidget* widget, const QString& text) {
    const QString tip = text.isEmpty() ? QString() : UiText::plainToolTip(text);
    if (widget->toolTip() != tip) widget->setToolTip(tip);
}

// The narrowest width at which each column has its room: 160 + 56 + 72 + 72 + 72 + 56 + 2 × 12 =
// 512, by 26 high. The stack reads only the height and gives the row its own width.
QSize ProcessRowBase::sizeHint() const {
    return {Layout::nameMin + Layout::cpuWidth + Layout::memWidth + Layout::diskWidth + Layout::netWidth +
                Layout::actionWidth + 2 * Layout::horizontalPadding,
            Layout::rowHeight};
}

// The one place that changes the hover, so the flag, the buttons' opacity and the background
// cannot drift apart.
void ProcessRowBase::setHovered(bool hovered) {
    hovered_ = hovered;
    const qreal opacity = hovered ? 1.0 : restingActionOpacity;
    first_->setOpacity(opacity);
    second_->setOpacity(opacity);
    update();
}

// Everything left of the action column, the left padding included. In a row 512 wide the column
// starts at 512 - 12 - 56 = 444, so x = 443 counts and x = 444 does not; a near miss between the
// buttons therefore activates nothing.
bool ProcessRowBase::inCells(const QPoint& point) const {
    return rect().contains(point) && point.x() < actions_->geometry().left();
}

void ProcessRowBase::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), backgroundColor());
    if (!hasFocus()) return;
    // The focused row takes the hover colour over its own background, under the ring. While
    // hovered this is skipped, as ProcessRow's background is the hover colour already.
    if (!hovered_) painter.fillRect(rect(), DashPalette::rowHover().resolved());
    RowFocus::paintRing(painter, QRectF(rect()).adjusted(1, 1, -1, -1), 3);
}

void ProcessRowBase::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    update();
    emit focused();
}

void ProcessRowBase::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    update();
}

void ProcessRowBase::enterEvent(QEnterEvent* event) {
    setHovered(true);
    QWidget::enterEvent(event);
}

void ProcessRowBase::leaveEvent(QEvent* event) {
    setHovered(false);
    QWidget::leaveEvent(event);
}

void ProcessRowBase::mousePressEvent(QMouseEvent* event) {
    // Remembered until the release, so that a press on the action column that ends over the cells
    // is no click. A press of another button clears the flag.
    pressedInCells_ = event->button() == Qt::LeftButton && inCells(event->position().toPoint());
    event->accept();
}

void ProcessRowBase::mouseReleaseEvent(QMouseEvent* event) {
    const bool click = pressedInCells_ && event->button() == Qt::LeftButton && inCells(event->position().toPoint());
    // Cleared before activate(), whose signal may lead to a refresh that hands this row to another
    // family.
    pressedInCells_ = false;
    if (click && canActivate()) activate();
}

void ProcessRowBase::contextMenuEvent(QContextMenuEvent* event) {
    event->accept();
    requestContextMenu(event->globalPos());
}

// The spare width goes to the stretch after the PID, so the PID stays beside a short name; a long
// name gives way and is cut in its middle. The button handlers read process_ when clicked, so a
// reused row sends the family it shows at that moment.
ProcessRow::ProcessRow(QWidget* parent)
    : ProcessRowBase(QStringLiteral("pin"), L(QStringLiteral("关注此应用")), QStringLiteral("folder"),
                     L(QStringLiteral("在访达中显示")), parent) {
    setObjectName(QStringLiteral("process.activate"));
    name_ = new TextLabel(DashPalette::primaryText(), AppFont::font(12), this);
    name_->setElideMode(Qt::ElideMiddle);
    name_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    pid_ = new TextLabel(DashPalette::secondaryText(), AppFont::font(9, QFont::Normal, true), this);
    nameCell()->addWidget(name_, 0);
    nameCell()->addWidget(pid_, 0);
    nameCell()->addStretch(1);
    connect(firstButton(), &QAbstractButton::clicked, this, [this] { emit pinRequested(process_.displayName); });
    connect(secondButton(), &QAbstractButton::clicked, this, [this] { emit revealRequested(process_); });
}

// Takes over the new content and then sets texts, emphasis and tooltips from it. The comparison
// covers sort and stripe as well as the figures, since the same family can need other texts under
// another sort or another background in another place.
void ProcessRow::setContent(const ZQProcessInfo& process, ProcessSortKey sort, bool striped) {
    // A family whose figures stayed (most of them, on a quiet machine) costs no formatting.
    if (sort_ && *sort_ == sort && striped == striped_ && process == process_) return;
    // Before the first content sort_ is empty and differs from each key, so the first call also
    // sets the cells' weights.
    const bool resorted = sort_ != sort;
    process_ = process;
    sort_ = sort;
    const bool restripe = striped != striped_;
    striped_ = striped;
    const ProcessTableRows::ProcessCells cells = ProcessTableRows::processCells(process, sort);
    const QString pid = QString::number(process.pid);
    // Must be read before the labels are set. Assistive technology is told of a new name only when
    // the name or PID differs, not at each change of figures.
    const bool renamed = name_->text() != process.displayName || pid_->text() != pid;
    name_->setText(process.displayName);
    pid_->setText(pid);
    if (renamed) Accessibility::nameChanged(this);
    cpuCell()->setText(cells.cpu);
    memoryCell()->setText(cells.memory);
    diskCell()->setText(cells.disk);
    networkCell()->setText(cells.network);
    emphasise(cpuCell(), sort == ProcessSortKey::cpu,
              DashPalette::text(MetricThresholds::processCPULevel(process.cpu)), resorted);
    emphasise(memoryCell(), sort == ProcessSortKey::memory, DashPalette::primaryText(), resorted);
    emphasise(diskCell(), sort == ProcessSortKey::disk, DashPalette::primaryText(), resorted);
    emphasise(networkCell(), sort == ProcessSortKey::network, DashPalette::primaryText(), resorted);
    setPlainTip(memoryCell(), cells.memoryHelp);
    setPlainTip(diskCell(), cells.diskHelp);
    setPlainTip(networkCell(), cells.networkHelp);
    setPlainTip(this, cells.activateHelp);
    // The labels look after their own texts; the stripe is painted by the row itself and needs its
    // own repaint.
    if (restripe) update();
}

// Hover wins over the stripe. An unstriped row is transparent and lets the card's colour through.
QColor ProcessRow::backgroundColor() const {
    if (hovered()) return DashPalette::rowHover().resolved();
    if (striped_) return DashPalette::rowAlt().resolved();
    return Qt::transparent;
}
