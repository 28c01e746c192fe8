/*
 * Paints the main window's labels and symbols directly with QPainter. Each label keeps its text,
 * answers the layout's size questions from font metrics and caches its last result, the elided
 * string or the wrapped lines, keyed by width alone. A setter that changes another input of that
 * result must therefore drop the cache, then ask for a relayout if the size can change, and for a
 * repaint. A font change arrives through changeEvent() and clears the same caches. Colours are
 * resolved at paint time and take no part in the caching.
 */
#include "ui/dashboard/DashboardWindowWidgets.h"

#include "ui/common/Widgets.h"
#include "ui_style/DashPalette.h"

#include <QEvent>
#include <QPainter>
#include <QTextLayout>

DashLabel::DashLabel(DynamicColor color, const QFont& font, QWidget* parent)
    : QWidget(parent), color_(std::move(color)) {
    Accessibility::install();
    setFont(font);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void DashLabel::setText(const QString& text) {
    if (text == text_) return;
    // A cell of fixed width, or a new text as wide as the old (digits are), keeps its size: no
    // relayout of the window around it.
    bool resizes = false;
    if (minimumWidth() != maximumWidth()) {
        // The old width has to be measured before text_ is replaced. With digits of equal width,
        // going from "41%" to "42%" leaves resizes false and costs a repaint alone; "9%" to "10%"
        // asks for a relayout.
        const int before = advance_ ? *advance_ : fontMetrics().horizontalAdvance(text_);
        advance_ = fontMetrics().horizontalAdvance(text);
        resizes = *advance_ != before;
    } else {
        // This text goes unmeasured, so an older width must not stay behind to be taken for it if
        // the cell later stops being fixed.
        advance_.reset();
    }
    text_ = text;
    elided_.reset();
    // Announced after text_ is set, because accessibleText() returns text_.
    Accessibility::nameChanged(this);
    if (resizes) updateGeometry();
    update();
}

void DashLabel::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange) {
        elided_.reset();
        advance_.reset();
    }
    QWidget::changeEvent(event);
}

void DashLabel::setColor(const DynamicColor& color) {
    if (color == color_) return;
    color_ = color;
    update();
}

void DashLabel::setAlignment(Qt::Alignment alignment) {
    alignment_ = alignment;
    update();
}

// Needs a relayout as well as a repaint: minimumSizeHint() asks for the whole text without
// eliding, and for a width that ignores the text with it.
void DashLabel::setElideMode(Qt::TextElideMode mode) {
    elide_ = mode;
    elided_.reset();
    updateGeometry();
    update();
}

QString DashLabel::shownText() const {
    if (elide_ == Qt::ElideNone) return text_;
    const int width = contentsRect().width();
    if (!elided_ || elided_->first != width) elided_.emplace(width, fontMetrics().elidedText(text_, elide_, width));
    return elided_->second;
}

QSize DashLabel::sizeHint() const {
    const QMargins m = contentsMargins();
    return {fontMetrics().horizontalAdvance(text_) + 1 + m.left() + m.right(), fontMetrics().height() + m.top() + m.bottom()};
}

QSize DashLabel::minimumSizeHint() const {
    if (elide_ == Qt::ElideNone) return sizeHint();
    const QMargins m = contentsMargins();
    // Room for two ellipses, whatever the text, lets a layout squeeze an eliding label far below
    // its full width.
    return {fontMetrics().horizontalAdvance(QStringLiteral("…")) * 2 + m.left() + m.right(),
            fontMetrics().height() + m.top() + m.bottom()};
}

void DashLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(color_.resolved());
    painter.drawText(contentsRect(), int(alignment_) | Qt::TextSingleLine, shownText());
}

DashSymbol::DashSymbol(QString name, int pixels, DynamicColor color, QWidget* parent)
    : QWidget(parent), name_(std::move(name)), pixels_(pixels), color_(std::move(color)) {
    setFixedSize(pixels_, pixels_);
    // A symbol lying on a clickable widget lets the clicks through to it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void DashSymbol::setSymbol(const QString& name, const DynamicColor& color) {
    if (name == name_ && color == color_) return;
    name_ = name;
    color_ = color;
    update();
}

void DashSymbol::setWeight(SymbolIcons::Weight weight) {
    weight_ = weight;
    update();
}

void DashSymbol::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    SymbolIcons::paint(painter, name_, QRectF(rect()), color_.resolved(), weight_);
}

WrappedTextLabel::WrappedTextLabel(DynamicColor color, const QFont& font, int maxLines, QWidget* parent)
    : QWidget(parent), color_(std::move(color)), maxLines_(maxLines) {
    Accessibility::install();
    setFont(font);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void WrappedTextLabel::setText(const QString& text) {
    if (text == text_) return;
    text_ = text;
    laidOut_.reset();
    Accessibility::nameChanged(this);
    updateGeometry();
    update();
}

void WrappedTextLabel::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange) laidOut_.reset();
    QWidget::changeEvent(event);
}

QStringList WrappedTextLabel::linesFor(int width) const {
    if (!laidOut_ || laidOut_->first != width) laidOut_.emplace(width, layOut(width));
    return laidOut_->second;
}

// Wraps each paragraph in turn and stops at maxLines_ lines. With maxLines_ 2 and the paragraphs
// "a", "b" and "c", "a" is stored as it stands; "b" then sits on the last line allowed with "c"
// still to come, so the two are joined to "b c" and elided to the width. Text that ends exactly on
// the last line allowed is kept uncut.
QStringList WrappedTextLabel::layOut(int width) const {
    QStringList lines;
    if (text_.isEmpty() || width <= 0 || maxLines_ <= 0) return lines;
    // A line break in the text starts a new line; one at the end adds none.
    QStringList paragraphs = text_.split(u'\n');
    while (paragraphs.size() > 1 && paragraphs.last().trimmed().isEmpty()) paragraphs.removeLast();
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    for (qsizetype p = 0; p < paragraphs.size(); ++p) {
        const QString& paragraph = paragraphs[p];
        QTextLayout layout(paragraph, font());
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            const bool moreFollows = line.textStart() + line.textLength() < paragraph.size() || p + 1 < paragraphs.size();
            if (lines.size() == maxLines_ - 1 && moreFollows) {
                // The last line allowed takes the rest, shortened to fit.
                const QString rest = (QStringList{paragraph.mid(line.textStart())} + paragraphs.mid(p + 1)).join(u' ');
                lines << QFontMetrics(font()).elidedText(rest.simplified(), Qt::ElideRight, width);
                layout.endLayout();
                return lines;
            }
            lines << paragraph.mid(line.textStart(), line.textLength()).trimmed();
        }
        layout.endLayout();
    }
    return lines;
}

int WrappedTextLabel::heightForWidth(int width) const {
    // Empty text still takes one line, so the label's height does not collapse when its text goes
    // away.
    const auto count = std::max<qsizetype>(1, linesFor(width).size());
    return QFontMetrics(font()).lineSpacing() * static_cast<int>(count);
}

QSize WrappedTextLabel::sizeHint() const {
    const QFontMetrics fm(font());
    int widest = 0;
    for (const QString& paragraph : text_.split(u'\n')) widest = std::max(widest, fm.horizontalAdvance(paragraph));
    // Long text does not ask for its full length: 750 pixels are cut to 600 and the rest wraps.
    const int hinted = std::min(widest + 1, 600);
    return {hinted, heightForWidth(width() > 0 ? width() : hinted)};
}

QSize WrappedTextLabel::minimumSizeHint() const {
    return {40, QFontMetrics(font()).lineSpacing()};
}

void WrappedTextLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(color_.resolved());
    const QFontMetrics fm(font());
    int y = 0;
    for (const QString& line : shownLines()) {
        painter.drawText(QRect(0, y, width(), fm.lineSpacing()), Qt::AlignLeft | Qt::AlignVCenter, line);
        // Steps by the same line spacing heightForWidth() counts with, so the lines fill the
        // height it asked for.
        y += fm.lineSpacing();
    }
}
