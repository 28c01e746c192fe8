/*
 * Holds small painted widgets (a symbol, a hairline, a segmented control) and a helper that keeps
 * tooltips literal. Colours are resolved while painting, so no widget stores a colour of one
 * appearance. In the segmented control a click travels out as segmentChosen and changes no check
 * mark by itself; the selection comes back through setSelectedIndex, and sync copies it to the
 * segments, whose checked state follows the picker's index.
 */
#include "ui/common/Widgets.h"

#include "ui/common/Accessibility.h"
#include "ui/common/Buttons.h"
#include "ui_style/DashPalette.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QStyleOption>
#include <QTextDocument>

namespace UiText {

// Text that Qt would take for markup is escaped, so "<b>x</b>" shows its tags; other text passes
// through as it is. Line breaks are replaced after the escaping, or the inserted <br> would be
// escaped too, and pre-wrap keeps runs of spaces.
QString plainToolTip(const QString& text) {
    if (!Qt::mightBeRichText(text)) return text;
    QString escaped = text.toHtmlEscaped();
    escaped.replace(u'\n', QStringLiteral("<br>"));
    return QStringLiteral("<p style='white-space:pre-wrap'>") + escaped + QStringLiteral("</p>");
}

}  // namespace UiText

SymbolView::SymbolView(QString name, int pixels, DynamicColor color, QWidget* parent)
    : QWidget(parent), name_(std::move(name)), pixels_(pixels), color_(std::move(color)) {
    setFixedSize(pixels_, pixels_);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // A picture beside the text that says the same; read, it would be an empty element.
    Accessibility::setHidden(this);
}

void SymbolView::setSymbol(const QString& name, const DynamicColor& color) {
    // Both must match to skip the repaint: the same symbol in another colour still has to be drawn
    // again.
    if (name == name_ && color == color_) return;
    name_ = name;
    color_ = color;
    update();
}

void SymbolView::setWeight(SymbolIcons::Weight weight) {
    weight_ = weight;
    update();
}

void SymbolView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    SymbolIcons::paint(painter, name_, QRectF(rect()), color_.resolved(), weight_);
}

Divider::Divider(QWidget* parent) : QWidget(parent) {
    Accessibility::setRole(this, QAccessible::Separator);
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void Divider::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), DashPalette::divider().resolved());
}

namespace {

// One segment: its text centred, raised on a light plate while selected. Tab reaches each segment
// (a click leaves the focus where it was), Space chooses it, Left and Right move between them. To
// assistive technology the segments are radio buttons, one of them checked.
class SegmentButton : public HoverButton {
public:
    SegmentButton(const QString& label, SegmentedPicker::Size size, QWidget* parent)
        : HoverButton(parent), size_(size) {
        setText(label);
        setCheckable(true);
        Accessibility::setRole(this, QAccessible::RadioButton);
        setFocusPolicy(Qt::TabFocus);
        setFont(AppFont::font(size == SegmentedPicker::Size::mini ? 10 : 11, QFont::Medium));
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }

    QSize sizeHint() const override {
        // The padding counts on both sides: a mini label 30 pixels wide asks for 50 by 18.
        const int padding = size_ == SegmentedPicker::Size::mini ? 10 : 9;
        const int height = size_ == SegmentedPicker::Size::mini ? 18 : 20;
        return {fontMetrics().horizontalAdvance(text()) + 2 * padding, height};
    }

protected:
    // A click asks for the segment; only the owner's answer checks it, so a screen reader hears of
    // the one change and not of a toggle taken back.
    void nextCheckState() override {}

    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF plate = QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5);
        const bool dark = currentAppearance() == Appearance::dark;
        // Checked is tested before pressed, so the selected segment keeps its plate while the
        // mouse is held on it.
        if (isChecked()) {
            painter.setPen(QPen(withAlpha(DashPalette::primaryText().resolved(), 0.10), 0.8));
            painter.setBrush(dark ? QColor(255, 255, 255, 46) : QColor(Qt::white));
            painter.drawRoundedRect(plate, 4, 4);
        } else if (isDown()) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(DashPalette::rowHover().resolved());
            painter.drawRoundedRect(plate, 4, 4);
        }
        painter.setPen((isChecked() ? DashPalette::primaryText() : DashPalette::secondaryText()).resolved());
        // Centred in the full width but shortened to 4 pixels less, which leaves at least about 2
        // free at each side.
        painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine,
                         fontMetrics().elidedText(text(), Qt::ElideRight, width() - 4));
        // Drawn last, so that neither plate nor label covers the ring.
        paintFocusRing(painter, 5);
    }

    void keyPressEvent(QKeyEvent* event) override {
        // Step 0 stands for any other key, which goes to the base class; Space has to reach it to
        // click the segment.
        const int step = event->key() == Qt::Key_Left ? -1 : event->key() == Qt::Key_Right ? 1 : 0;
        if (step == 0) {
            HoverButton::keyPressEvent(event);
            return;
        }
        // The cast relies on the parent being the picker: its constructor creates the segments
        // with itself as parent, and its own layout keeps them there. A segment placed in another
        // widget would break this.
        auto* picker = static_cast<SegmentedPicker*>(parentWidget());
        for (int i = 0; i < picker->count(); ++i) {
            if (picker->segment(i) != this) continue;
            // Moves the focus and leaves the selection alone. Past either end segment() returns
            // null and the focus stays: with three segments, Right on index 2 asks for 3. The key
            // counts as handled even then.
            if (QAbstractButton* next = picker->segment(i + step)) next->setFocus(Qt::TabFocusReason);
        }
    }

private:
    SegmentedPicker::Size size_;
};

}  // namespace

SegmentedPicker::SegmentedPicker(const QStringList& labels, Size size, QWidget* parent) : QWidget(parent) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (int i = 0; i < labels.size(); ++i) {
        auto* button = new SegmentButton(labels[i], size, this);
        layout->addWidget(button);
        segments_.push_back(button);
        // The index is captured by value, so each button reports its own place in the list.
        connect(button, &QAbstractButton::clicked, this, [this, i] { emit segmentChosen(i); });
    }
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    sync();
}

void SegmentedPicker::setSelectedIndex(std::optional<int> index) {
    // An index out of range means no selection: with three segments, -1 and 3 both clear it. This
    // comes before the comparison, so a bad index while nothing is selected changes nothing.
    if (index && (*index < 0 || *index >= count())) index.reset();
    // The segments already show it (a click syncs them at once): a refresh repaints nothing.
    if (index == selected_) return;
    selected_ = index;
    sync();
}

QAbstractButton* SegmentedPicker::segment(int index) const {
    return index >= 0 && index < count() ? segments_[size_t(index)] : nullptr;
}

void SegmentedPicker::sync() {
    // An empty selection equals no index, so it unchecks every segment. The picker repaints as
    // well, since its hairlines depend on the selection.
    for (int i = 0; i < count(); ++i) segments_[size_t(i)]->setChecked(selected_ == i);
    update();
}

void SegmentedPicker::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(DashPalette::controlBg().resolved());
    painter.drawRoundedRect(QRectF(rect()), 5.5, 5.5);
    // Hairlines between two unselected neighbours.
    painter.setPen(QPen(DashPalette::divider().resolved(), 1));
    for (int i = 1; i < count(); ++i) {
        if (selected_ == i || selected_ == i - 1) continue;
        // The half pixel centres the 1-pixel pen on one column; on a whole coordinate antialiasing
        // would smear it over two.
        const qreal x = segments_[size_t(i)]->geometry().left() + 0.5;
        painter.drawLine(QPointF(x, 5), QPointF(x, height() - 5));
    }
}
