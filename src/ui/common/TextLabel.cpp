#include "ui/common/TextLabel.h"

#include "ui_style/AppFont.h"

#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QTextDocument>
#include <QTextLayout>
#include <algorithm>
#include <climits>
#include <cmath>
#include <numeric>

namespace {

const QString ellipsis = QString(QChar(0x2026));

// The height of a box that holds `line` whole: `box`, unless the line reaches further. The painter
// puts the baseline on a whole pixel, the line's ascent rounded, with its whole descent below; and a
// face the line falls back to (CJK or emoji beside Latin) may reach higher and lower than the font's
// own. A box short of that cuts the line's lowest rows: an underscore vanishes, a descender is flat.
int lineBox(const QFont& font, const QString& line, int box) {
    const QFontMetricsF own(font);
    qreal ascent = own.ascent();
    qreal descent = own.descent();
    // Plain ASCII is drawn in the font's own face.
    if (!std::all_of(line.cbegin(), line.cend(), [](QChar c) { return c.unicode() < 0x80; })) {
        QTextLayout layout(line, font);
        layout.beginLayout();
        QTextLine laid = layout.createLine();
        if (laid.isValid()) {
            laid.setLineWidth(1e6);
            ascent = std::max(ascent, laid.ascent());
            descent = std::max(descent, laid.descent());
        }
        layout.endLayout();
    }
    return std::max(box, int(std::ceil(std::round(ascent) + descent)));
}

}  // namespace

TextLabel::TextLabel(DynamicColor color, const QFont& font, QWidget* parent)
    : TextLabel(std::move(color), font, Sizing::compact, parent) {}

TextLabel::TextLabel(DynamicColor color, const QFont& font, Sizing sizing, QWidget* parent)
    : QWidget(parent), color_(std::move(color)), sizing_(sizing) {
    Accessibility::install();
    setFont(font);
    setSizePolicy(QSizePolicy::Preferred, sizing == Sizing::compact ? QSizePolicy::Fixed : QSizePolicy::Preferred);
}

void TextLabel::setText(const QString& text) {
    if (text == text_) return;
    // A cell of fixed width, or a new text as wide and as high as the old (digits are), keeps its
    // size: no relayout of the window around it.
    const bool widthFromLayout = minimumWidth() == maximumWidth() || sizePolicy().horizontalPolicy() == QSizePolicy::Ignored;
    std::optional<int> heightBefore;
    std::optional<int> advanceBefore;
    if (oneCompactLine()) {
        heightBefore = lineHeight();
        if (!widthFromLayout) advanceBefore = advance();
    } else if (widthFromLayout && wraps() && sizing_ == Sizing::compact && !selectable_ && width() > 0) {
        // Wrapped at a width the layout decides, it keeps its height while its lines take as much.
        heightBefore = linesHeight(contentsRect().width());
    }
    text_ = text;
    advance_.reset();
    forgetLayout();
    bool resizes = true;
    if (heightBefore) {
        if (advanceBefore) advance_ = fontMetrics().horizontalAdvance(text_);
        const int heightNow = oneCompactLine() ? lineHeight() : linesHeight(contentsRect().width());
        resizes = heightNow != *heightBefore || (advanceBefore && *advance_ != *advanceBefore);
    }
    showSelectableText();
    Accessibility::nameChanged(this);
    if (resizes) updateGeometry();
    update();
}

void TextLabel::setColor(const DynamicColor& color) {
    if (color == color_) return;
    color_ = color;
    recolourSelectable();
    update();
}

void TextLabel::setAlignment(Qt::Alignment alignment) {
    if (alignment == alignment_) return;
    alignment_ = alignment;
    boxHints_.reset();
    syncSelectable();
    update();
}

void TextLabel::setElideMode(Qt::TextElideMode mode) {
    elide_ = mode;
    relayOut();
}

void TextLabel::setMinimumScale(qreal scale) {
    minimumScale_ = std::clamp(scale, 0.1, 1.0);
    relayOut();
}

void TextLabel::setMaxLines(int lines) {
    maxLines_ = std::max(lines, anyLines);
    QSizePolicy policy = sizePolicy();
    if (sizing_ == Sizing::compact) {
        policy = wraps() ? QSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred)
                         : QSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }
    policy.setHeightForWidth(wraps());
    setSizePolicy(policy);
    syncSelectable();
    relayOut();
}

void TextLabel::setPartSeparator(const QString& separator) {
    partSeparator_ = separator;
    relayOut();
}

void TextLabel::setSelectable(bool selectable) {
    if (selectable == isSelectable()) return;
    if (selectable) {
        selectable_ = new QLabel(this);
        selectable_->setTextFormat(Qt::PlainText);
        selectable_->setTextInteractionFlags(Qt::TextSelectableByMouse);
        selectable_->setGeometry(contentsRect());
        // Read once, as this label's name.
        Accessibility::setHidden(selectable_);
        syncSelectable();
        selectable_->show();
    } else {
        delete selectable_;
        selectable_ = nullptr;
    }
    relayOut();
}

void TextLabel::syncSelectable() {
    if (!selectable_) return;
    selectable_->setAlignment(alignment_);
    // The view's own wrapping breaks only between words, so a long word would run past its edge: with
    // its lines limited, it shows the lines laid out here instead.
    selectable_->setWordWrap(wraps() && !showsOwnLines());
    showSelectableText();
    recolourSelectable();
}

void TextLabel::showSelectableText() {
    if (selectable_) selectable_->setText(showsOwnLines() ? linesFor(contentsRect().width()).join(u'\n') : text_);
}

// The text view's height for the lines at `width`, as it measures them.
int TextLabel::selectableHeight(int width) const {
    if (!selectableHeight_ || selectableHeight_->first != width) {
        QTextDocument document;
        document.setDefaultFont(font());
        document.setDocumentMargin(0);
        document.setPlainText(linesFor(width).join(u'\n'));
        selectableHeight_ = std::pair(width, int(std::ceil(document.size().height())));
    }
    return selectableHeight_->second;
}

void TextLabel::recolourSelectable() {
    const QColor color = color_.resolved();
    if (!selectable_ || selectable_->palette().color(QPalette::WindowText) == color) return;
    QPalette p = selectable_->palette();
    p.setColor(QPalette::WindowText, color);
    p.setColor(QPalette::Text, color);
    selectable_->setPalette(p);
}

// A setting the text is drawn by changed: measure and lay out again.
void TextLabel::relayOut() {
    advance_.reset();
    forgetLayout();
    showSelectableText();
    updateGeometry();
    update();
}

void TextLabel::forgetLayout() {
    lineHeight_.reset();
    fitted_.reset();
    laidOut_.reset();
    boxHints_.reset();
    selectableHeight_.reset();
}

void TextLabel::changeEvent(QEvent* event) {
    switch (event->type()) {
    case QEvent::FontChange:
    case QEvent::ContentsRectChange:
        advance_.reset();
        forgetLayout();
        if (showsOwnLines()) showSelectableText();
        break;
    case QEvent::PaletteChange:
        recolourSelectable();  // a theme switch: the text view takes the appearance's colour
        break;
    default: break;
    }
    QWidget::changeEvent(event);
}

void TextLabel::resizeEvent(QResizeEvent* event) {
    if (selectable_) selectable_->setGeometry(contentsRect());
    if (showsOwnLines()) showSelectableText();
    QWidget::resizeEvent(event);
}

int TextLabel::advance() const {
    return advance_ ? *advance_ : fontMetrics().horizontalAdvance(text_);
}

int TextLabel::lineHeight() const {
    if (!lineHeight_) lineHeight_ = lineBox(font(), text_, fontMetrics().height());
    return *lineHeight_;
}

int TextLabel::linesHeight(int width) const {
    linesFor(width);
    if (laidOut_->heights.empty()) return fontMetrics().lineSpacing();
    return std::accumulate(laidOut_->heights.begin(), laidOut_->heights.end(), 0);
}

const TextLabel::Fitted& TextLabel::fitted(int width) const {
    if (!fitted_ || fitted_->width != width) {
        const QFont font =
            minimumScale_ < 1.0 ? AppFont::fitted(this->font(), text_, width, minimumScale_) : this->font();
        const QString shown = elide_ == Qt::ElideNone ? text_ : QFontMetricsF(font).elidedText(text_, elide_, width);
        fitted_ = Fitted{width, font, shown};
    }
    return *fitted_;
}

QFont TextLabel::fittedFont(int width) const {
    return fitted(width).font;
}

QString TextLabel::shownText() const {
    if (wraps()) return shownLines().join(u'\n');
    if (elide_ == Qt::ElideNone && minimumScale_ >= 1.0) return text_;
    return fitted(contentsRect().width()).shown;
}

QStringList TextLabel::shownLines() const {
    if (!wraps()) return {shownText()};
    return linesFor(contentsRect().width());
}

QStringList TextLabel::linesFor(int width) const {
    if (!laidOut_ || laidOut_->width != width) laidOut_ = layOut(width);
    return laidOut_->lines;
}

std::optional<TextLabel::Lines> TextLabel::layOutParts(int width) const {
    if (partSeparator_.isEmpty() || !text_.contains(partSeparator_) || text_.contains(u'\n')) return std::nullopt;
    const QStringList parts = text_.split(partSeparator_);
    const QString end = partSeparator_.trimmed();
    const QFontMetrics fm = fontMetrics();
    Lines laid{width, {}, false, {}};
    QString line;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QString part = parts[i].trimmed();
        const QString tail = i + 1 < parts.size() ? QLatin1Char(' ') + end : QString();
        const QString joined = line.isEmpty() ? part : line + partSeparator_ + part;
        if (fm.horizontalAdvance(joined + tail) <= width) {
            line = joined;
            continue;
        }
        if (line.isEmpty() || fm.horizontalAdvance(part + tail) > width) return std::nullopt;
        laid.lines << line + QLatin1Char(' ') + end;
        line = part;
    }
    laid.lines << line;
    if (maxLines_ != anyLines && laid.lines.size() > maxLines_) return std::nullopt;
    return laid;
}

TextLabel::Lines TextLabel::layOut(int width) const {
    Lines laid = layOutLines(width);
    const int spacing = fontMetrics().lineSpacing();
    for (const QString& line : laid.lines) laid.heights.push_back(lineBox(font(), line, spacing));
    return laid;
}

TextLabel::Lines TextLabel::layOutLines(int width) const {
    if (width > 0) {
        if (std::optional<Lines> parts = layOutParts(width)) return *parts;
    }
    Lines laid{width, {}, false, {}};
    QStringList& lines = laid.lines;
    if (text_.isEmpty() || width <= 0) return laid;
    const int limit = maxLines_ == anyLines ? INT_MAX : maxLines_;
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
            const bool moreFollows =
                line.textStart() + line.textLength() < paragraph.size() || p + 1 < paragraphs.size();
            if (lines.size() == limit - 1 && moreFollows) {
                // The last line allowed takes the rest, shortened to fit.
                const QString rest = (QStringList{paragraph.mid(line.textStart())} + paragraphs.mid(p + 1)).join(u' ');
                lines << fontMetrics().elidedText(rest.simplified(), Qt::ElideRight, width);
                layout.endLayout();
                laid.cut = true;
                return laid;
            }
            lines << paragraph.mid(line.textStart(), line.textLength()).trimmed();
        }
        layout.endLayout();
    }
    return laid;
}

// --- A text box: measured and drawn by the painter's own text layout, as a QLabel is ---------

int TextLabel::boxFlags() const {
    return int(alignment_) | (wraps() ? Qt::TextWordWrap : 0);
}

// What the painter lays out at `width`: the whole text, or the lines kept when they are limited.
QString TextLabel::boxText(int width) const {
    if (maxLines_ <= 1) return text_;
    linesFor(width);
    return laidOut_->cut ? laidOut_->lines.join(u'\n') : text_;
}

// The size for `width` (negative: the label's own choice), as QLabel reckons it.
QSize TextLabel::box(int width) const {
    if (minimumWidth() > 0) width = std::max(width, minimumWidth());
    const QMargins m = contentsMargins();
    const int horizontal = m.left() + m.right();
    const QFontMetrics fm = fontMetrics();
    const int flags = boxFlags() & ~int(Qt::AlignVCenter | Qt::AlignHCenter);
    // A wrapping text with no width given tries narrower boxes while it stays short.
    const bool tryWidth = width < 0 && wraps();
    if (tryWidth) {
        width = std::min(fm.averageCharWidth() * 80, maximumWidth());
    } else if (width < 0) {
        width = 2000;
    }
    width -= horizontal;
    const QString text = boxText(width);
    QRect bounds = fm.boundingRect(0, 0, width, 2000, flags, text);
    if (tryWidth && bounds.height() < 4 * fm.lineSpacing() && bounds.width() > width / 2)
        bounds = fm.boundingRect(0, 0, width / 2, 2000, flags, text);
    if (tryWidth && bounds.height() < 2 * fm.lineSpacing() && bounds.width() > width / 4)
        bounds = fm.boundingRect(0, 0, width / 4, 2000, flags, text);
    // The painter puts a line's baseline on a whole pixel, its ascent rounded up, and the descent
    // below it is the font's whole descent: the last line needs both rounded up, or a descender loses
    // its lowest row. That is two pixels at most; lines drawn partly in a taller fallback face (CJK
    // beside Latin) are taller than the font's spacing, so counting lines by it overshoots.
    const QFontMetricsF exact(font());
    const int lines = std::max(1, int(std::lround(bounds.height() / exact.lineSpacing())));
    const int inked = int(std::ceil((lines - 1) * exact.lineSpacing() + std::ceil(exact.ascent()) + std::ceil(exact.descent())));
    const int height = text.isEmpty() ? bounds.height() : std::clamp(inked, bounds.height(), bounds.height() + 2);
    return QSize(bounds.width() + horizontal, height + m.top() + m.bottom()).expandedTo(minimumSize());
}

// --- Sizes ----------------------------------------------------------------------------------

int TextLabel::heightForWidth(int width) const {
    if (!wraps()) return QWidget::heightForWidth(width);
    const QMargins m = contentsMargins();
    if (selectable_) {
        const int inside = width - m.left() - m.right();
        return (showsOwnLines() ? selectableHeight(inside) : selectable_->heightForWidth(inside)) + m.top() + m.bottom();
    }
    if (sizing_ == Sizing::textBox) return box(width).height();
    return linesHeight(width - m.left() - m.right()) + m.top() + m.bottom();
}

QSize TextLabel::sizeHint() const {
    const QMargins m = contentsMargins();
    const QSize margins(m.left() + m.right(), m.top() + m.bottom());
    if (selectable_ && !showsOwnLines()) return selectable_->sizeHint() + margins;
    if (sizing_ == Sizing::textBox && !selectable_) {
        minimumSizeHint();
        return boxHints_->first;
    }
    const QFontMetrics fm = fontMetrics();
    if (!wraps()) return QSize(advance() + 1, lineHeight()) + margins;
    int widest = 0;
    for (const QString& paragraph : text_.split(u'\n')) widest = std::max(widest, fm.horizontalAdvance(paragraph));
    const int hinted = std::min(widest + 1, 600) + margins.width();
    return {hinted, heightForWidth(width() > 0 ? width() : hinted)};
}

QSize TextLabel::minimumSizeHint() const {
    const QMargins m = contentsMargins();
    const QSize margins(m.left() + m.right(), m.top() + m.bottom());
    if (selectable_ && !showsOwnLines()) return selectable_->minimumSizeHint() + margins;
    const QFontMetrics fm = fontMetrics();
    const bool shortens = !wraps() && elide_ != Qt::ElideNone;
    if (sizing_ == Sizing::textBox && !selectable_) {
        if (!boxHints_) {
            const QSize hint = box(-1);
            QSize least(box(0).width(), std::min(box(QWIDGETSIZE_MAX).height(), hint.height()));
            if (shortens) least.setWidth(fm.horizontalAdvance(ellipsis) * 2 + margins.width());
            boxHints_.emplace(hint, least);
        }
        return boxHints_->second;
    }
    if (wraps()) return QSize(40, fm.lineSpacing()) + margins;
    if (!shortens) return sizeHint();
    return QSize(fm.horizontalAdvance(ellipsis) * 2, lineHeight()) + margins;
}

// --- Painting -------------------------------------------------------------------------------

void TextLabel::paintEvent(QPaintEvent*) {
    if (selectable_) {
        // The appearance may have changed without the view hearing of it (a palette set while no
        // event loop runs): its colour is checked each time it is drawn.
        recolourSelectable();
        return;
    }
    if (text_.isEmpty()) return;
    QPainter painter(this);
    painter.setPen(color_.resolved());
    const QRect area = contentsRect();
    if (wraps()) {
        if (sizing_ == Sizing::textBox) {
            painter.drawText(area, boxFlags(), boxText(area.width()));
            return;
        }
        const int across = int(alignment_ & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter;
        linesFor(area.width());
        int y = area.top();
        for (qsizetype i = 0; i < laidOut_->lines.size(); ++i) {
            const int height = laidOut_->heights[size_t(i)];
            painter.drawText(QRect(area.left(), y, area.width(), height), across, laidOut_->lines[i]);
            y += height;
        }
        return;
    }
    if (elide_ == Qt::ElideNone && minimumScale_ >= 1.0) {
        // A text box keeps the line breaks of its text, as a QLabel does.
        const int flags = int(alignment_) | (sizing_ == Sizing::compact ? Qt::TextSingleLine : 0);
        painter.drawText(area, flags, text_);
        return;
    }
    const Fitted& f = fitted(area.width());
    painter.setFont(f.font);
    painter.drawText(area, int(alignment_) | Qt::TextSingleLine, f.shown);
}
