/*
 * Builds one app row out of two buttons and paints the highlight behind them. The row creates the
 * bar and hands it to the activate button, which places it and paints the name and value around
 * it. setContent stores the process and passes its texts on to the button, which passes the value
 * to its cell. Clicks, row keys and right clicks end in signals that carry process_ as it stands
 * at that moment. Hover is kept in the row, focus is asked of the button, and the row's paintEvent
 * shows both.
 */
#include "ui/popover/PopoverProcessRow.h"

#include "localization/LocalizedText.h"
#include "ui/common/Accessibility.h"
#include "ui/common/Buttons.h"
#include "ui/common/RowKeys.h"
#include "ui/common/UsageBar.h"
#include "ui/common/Widgets.h"
#include "ui/popover/DiagnosticControls.h"
#include "ui_style/DashPalette.h"

#include <QContextMenuEvent>
#include <QEnterEvent>
#include <QHBoxLayout>
#include <QPainter>

namespace {

// The value's cell for assistive technology: where the button paints the value, and reading it.
class ValueCell : public QWidget, public Accessibility::AccessibleText {
public:
    explicit ValueCell(QWidget* parent) : QWidget(parent) {
        // The cell covers the value's part of the button, so without this a click there would not
        // reach the button.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        Accessibility::setTableCell(this);
    }
    void setValue(const QString& value) {
        // A refresh often brings the same value; returning here keeps assistive technology from
        // being told of a change that did not happen.
        if (value == value_) return;
        value_ = value;
        Accessibility::nameChanged(this);
    }
    QString accessibleText() const override { return value_; }

private:
    QString value_;
};

// The row's main button: name (shortened in the middle), bar and value, all of it clickable.
class ActivateButton : public HoverButton {
public:
    // The bar comes in without a parent and becomes this button's child, which settles its
    // ownership and makes its position relative to the button. It is hidden from assistive
    // technology because the value cell already gives the measure as text.
    explicit ActivateButton(UsageBar* bar, QWidget* parent) : HoverButton(parent), bar_(bar) {
        setObjectName(QStringLiteral("popover.process.activate"));
        setFocusPolicy(Qt::TabFocus);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setMinimumHeight(28);
        bar_->setParent(this);
        bar_->setFixedSize(PopoverProcessRow::barWidth, 4);
        Accessibility::setHidden(bar_);
        Accessibility::setTableCell(this);
        valueCell_ = new ValueCell(this);
    }

    void setContent(const QString& name, const QString& value) {
        name_ = name;
        value_ = value;
        // paintEvent draws name_ and value_ itself, so update() is needed below; the button's own
        // text and accessible name carry the unshortened name.
        setText(name);
        setAccessibleName(name);
        valueCell_->setValue(value);
        update();
    }

    ValueCell* valueCell() const { return valueCell_; }

    // The hint ignores the name's length: a long name is shortened when painted and never asks for
    // a wider row.
    QSize sizeHint() const override { return {160, 28}; }

protected:
    // The row shows the focus as it shows the pointer.
    void focusInEvent(QFocusEvent* event) override {
        HoverButton::focusInEvent(event);
        // The highlight is painted by the row, outside this button, so the row has to be repainted
        // when the focus moves.
        parentWidget()->update();
    }
    void focusOutEvent(QFocusEvent* event) override {
        HoverButton::focusOutEvent(event);
        parentWidget()->update();
    }

    void resizeEvent(QResizeEvent*) override {
        // Placed from the right edge: value, a gap of 8, then the bar. At a width of 300 the bar
        // starts at 300 - 62 - 8 - 38 = 192 and the value cell at 238.
        const int barLeft = width() - PopoverProcessRow::valueWidth - 8 - PopoverProcessRow::barWidth;
        bar_->move(barLeft, (height() - bar_->height()) / 2);
        valueCell_->setGeometry(width() - PopoverProcessRow::valueWidth, 0, PopoverProcessRow::valueWidth, height());
    }

    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        // Reads the position resizeEvent gave the bar, so the name ends 8 pixels before it.
        const int barLeft = bar_->x();
        const QFont nameFont = AppFont::font(11, QFont::Medium);
        painter.setFont(nameFont);
        painter.setPen(DashPalette::primaryText().resolved());
        // Below a width of 116 the subtraction goes negative; the clamp gives the name an empty
        // rectangle instead.
        const QRect nameRect(0, 0, std::max(0, barLeft - 8), height());
        painter.drawText(nameRect, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                         QFontMetrics(nameFont).elidedText(name_, Qt::ElideMiddle, nameRect.width()));
        const QFont valueFont = AppFont::font(10, QFont::Medium, true);
        painter.setFont(valueFont);
        const QRect valueRect(width() - PopoverProcessRow::valueWidth, 0, PopoverProcessRow::valueWidth, height());
        painter.drawText(valueRect, Qt::AlignVCenter | Qt::AlignRight | Qt::TextSingleLine,
                         QFontMetrics(valueFont).elidedText(value_, Qt::ElideRight, valueRect.width()));
    }

private:
    UsageBar* bar_;
    ValueCell* valueCell_;
    QString name_;
    QString value_;
};

}  // namespace

PopoverProcessRow::PopoverProcessRow(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_Hover);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 0, 4, 0);
    layout->setSpacing(4);
    // Made without a parent on purpose: ActivateButton takes it over in its constructor.
    bar_ = new UsageBar(0, DashPalette::accent());
    bar_->setFillOpacity(0.65);
    auto* activate = new ActivateButton(bar_, this);
    activate_ = activate;
    valueCell_ = activate->valueCell();
    layout->addWidget(activate_, 1);
    keys_ = new RowKeys(activate_, this);
    // The lambdas read process_ when they run, so the connections made once here follow each later
    // setContent.
    connect(keys_, &RowKeys::activateRequested, this, [this] { emit activateRequested(process_); });
    connect(keys_, &RowKeys::menuRequested, this,
            [this](const QPoint& at) { emit contextMenuRequested(process_, at); });
    inspect_ = DiagnosticControls::iconButton(QStringLiteral("arrow.up.forward.square"), 10,
                                              SymbolIcons::Weight::regular, std::nullopt, this);
    inspect_->setObjectName(QStringLiteral("popover.process.inspect"));
    inspect_->setToolTip(L(QStringLiteral("查看实时指标")));
    inspect_->setOpacity(0.6);
    Accessibility::setRowControl(inspect_, L(QStringLiteral("查看实时指标")));
    layout->addWidget(inspect_);
    connect(activate_, &QAbstractButton::clicked, this, [this] { emit activateRequested(process_); });
    connect(inspect_, &QAbstractButton::clicked, this, [this] { emit inspectRequested(process_); });
}

void PopoverProcessRow::setContent(const ZQProcessInfo& process, const QString& valueText, double fraction) {
    process_ = process;
    valueText_ = valueText;
    // The cast holds because the constructor is the only place that sets activate_, and it sets an
    // ActivateButton.
    static_cast<ActivateButton*>(activate_)->setContent(process.displayName, valueText);
    const QString inspectName = L(QStringLiteral("查看「%@」的实时指标"), {LocalizedArg::string(process.displayName)});
    if (inspect_->accessibleName() != inspectName) inspect_->setAccessibleName(inspectName);
    // The tooltip repeats the name because the button may have shortened it in the middle.
    activate_->setToolTip(UiText::plainToolTip(L(QStringLiteral("切换至该应用")) + QStringLiteral(" · ") +
                                                     process.displayName));
    bar_->setFraction(fraction);
}

double PopoverProcessRow::fraction() const {
    return bar_->fraction();
}

void PopoverProcessRow::setHovered(bool hovered) {
    if (hovered == hovered_) return;
    hovered_ = hovered;
    inspect_->setOpacity(hovered ? 1.0 : 0.6);
    update();
}

void PopoverProcessRow::enterEvent(QEnterEvent* event) {
    setHovered(true);
    QWidget::enterEvent(event);
}

// Qt sends no leave event to a parent when the pointer moves on to its child, so the row stays
// highlighted over both of its buttons.
void PopoverProcessRow::leaveEvent(QEvent* event) {
    setHovered(false);
    QWidget::leaveEvent(event);
}

void PopoverProcessRow::paintEvent(QPaintEvent*) {
    const bool focused = activate_->hasFocus();
    // Hover and focus share the fill, and the ring is added for focus alone. Children paint after
    // their parent, so the fill lies behind name, bar and value.
    if (!hovered_ && !focused) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(DashPalette::rowHover().resolved());
    painter.drawRoundedRect(QRectF(rect()), 6, 6);
    if (focused) RowFocus::paintRing(painter, QRectF(rect()), 6);
}

void PopoverProcessRow::contextMenuEvent(QContextMenuEvent* event) {
    // Accepting the event keeps it from going on to the parent widget as well.
    event->accept();
    emit contextMenuRequested(process_, event->globalPos());
}
