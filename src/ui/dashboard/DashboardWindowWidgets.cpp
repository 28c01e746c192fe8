#include "ui/dashboard/DashboardWindowWidgets.h"

#include "ui_style/AppFont.h"
#include "ui_style/DashPalette.h"

#include <QPainter>

DashLinkButton::DashLinkButton(QWidget* parent) : QAbstractButton(parent) {
    setFont(AppFont::font(11, QFont::Medium));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
}

QSize DashLinkButton::sizeHint() const {
    const QFontMetrics fm(font());
    return {fm.horizontalAdvance(text()) + 2, fm.height()};
}

void DashLinkButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(withAlpha(DashPalette::accent().resolved(), isDown() ? 0.6 : 1.0));
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text());
}
