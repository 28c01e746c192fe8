#include "ui/dashboard/PinnedAppRow.h"

#include "localization/LocalizedText.h"
#include "ui/common/TextLabel.h"
#include "ui/common/Widgets.h"
#include "ui/dashboard/ProcessTableRows.h"
#include "ui_style/DashPalette.h"

#include <QHBoxLayout>
#include <QPainter>

PinnedAppRow::PinnedAppRow(QWidget* parent)
    : ProcessRowBase(QStringLiteral("pin.slash"), L(QStringLiteral("解除关注")), QStringLiteral("folder"),
                     L(QStringLiteral("在访达中显示")), parent) {
    setObjectName(QStringLiteral("process.pinned"));
    auto* pin = new SymbolView(QStringLiteral("pin.fill"), 10, DashPalette::accent(), this);
    name_ = new TextLabel(DashPalette::primaryText(), AppFont::font(12, QFont::Medium), this);
    name_->setElideMode(Qt::ElideMiddle);
    state_ = new TextLabel(DashPalette::secondaryText(), AppFont::font(10), this);
    nameCell()->addWidget(pin);
    nameCell()->addWidget(name_);
    nameCell()->addWidget(state_);
    nameCell()->addStretch(1);
    setToolTip(UiText::plainToolTip(L(QStringLiteral("切换至该应用"))));
    // Its state after its figures, as the row is read. Set once: a screen reader tells every change
    // of the focused row's description, so nothing that changes with a refresh goes there.
    setAccessibleDescription(L(QStringLiteral("已关注")) + QStringLiteral(" · ") + L(QStringLiteral("切换至该应用")));
    connect(firstButton(), &QAbstractButton::clicked, this, [this] { emit unpinRequested(app_.query); });
    connect(secondButton(), &QAbstractButton::clicked, this, [this] { emit revealRequested(app_); });
}

void PinnedAppRow::setContent(const ZQWatchedAppInfo& app, ProcessSortKey sort) {
    app_ = app;
    const ProcessTableRows::PinnedCells cells = ProcessTableRows::pinnedCells(app, sort);
    const bool renamed = name_->text() != cells.name || state_->text() != cells.state;
    name_->setText(cells.name);
    state_->setText(cells.state);
    if (renamed) Accessibility::nameChanged(this);
    cpuCell()->setText(cells.cpu);
    memoryCell()->setText(cells.memory);
    diskCell()->setText(cells.disk);
    networkCell()->setText(cells.network);
    setPlainTip(memoryCell(), cells.memoryHelp);
    setPlainTip(diskCell(), cells.diskHelp);
    setPlainTip(networkCell(), cells.networkHelp);
    secondButton()->setEnabled(app.isRunning);
    // The labels and the button repaint what changed; the row's own look does not depend on it.
    const Qt::CursorShape cursor = app.isRunning ? Qt::ArrowCursor : Qt::ForbiddenCursor;
    if (this->cursor().shape() != cursor) setCursor(cursor);
}

QColor PinnedAppRow::backgroundColor() const {
    if (hovered()) return DashPalette::rowHover().resolved();
    return withAlpha(DashPalette::accent().resolved(), tintOpacity);
}

void PinnedAppRow::paintEvent(QPaintEvent* event) {
    ProcessRowBase::paintEvent(event);
    // The accent bar at the very left edge, outside the padding.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(DashPalette::accent().resolved());
    painter.drawRoundedRect(QRectF(0, 5, 2, height() - 10), 1, 1);
}
