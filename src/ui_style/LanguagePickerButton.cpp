/*
 * Paints a pill-shaped button that shows the chosen language and opens the language menu. The
 * controller's changed signal runs refresh, which renews the texts and asks for a new layout and
 * repaint. The size hint and the painting each measure the same label with the same font, spacings
 * and padding, so a change to one has to be made in the other.
 */
#include "ui_style/LanguagePickerButton.h"

#include "localization/LocalizedText.h"
#include "ui_style/ButtonHover.h"
#include "ui_style/DynamicColor.h"
#include "ui_style/HeaderControlStyle.h"
#include "ui_style/LanguageController.h"
#include "ui_style/LanguageMenuItems.h"
#include "ui_style/SymbolIcons.h"

#include <QFontMetricsF>
#include <QPainter>
#include <cmath>

namespace {

constexpr qreal kSpacing = 5;
constexpr qreal kGlobeSize = 12;    // the globe beside 11-pixel text
constexpr qreal kChevronSize = 8;
constexpr qreal kChevronOpacity = 0.8;

}  // namespace

LanguagePickerButton::LanguagePickerButton(QWidget* parent)
    : LanguagePickerButton(LanguageController::shared(), parent) {}

LanguagePickerButton::LanguagePickerButton(LanguageController& language, QWidget* parent)
    : QPushButton(parent),
      language_(language),
      menu_(new LanguageMenuItems(language, this)),
      hover_(new ButtonHover(*this)) {
    // setMenu does not take ownership; the menu goes with the button because it was created as its
    // child.
    setMenu(menu_);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::TabFocus);
    // LocalizedRoot finds the focused control again by object name and class after rebuilding its
    // content, so without a name the picker itself could not get the focus back.
    setObjectName(QStringLiteral("settings.language"));

    hover_->setFade(HeaderControlStyle::hoverAnimationMs, QEasingCurve::OutQuad);
    connect(&language_, &LanguageController::changed, this, &LanguagePickerButton::refresh);
    refresh();
}

QString LanguagePickerButton::labelText() const {
    return LanguageMenuItems::title(language_.selection());
}

void LanguagePickerButton::refresh() {
    setText(labelText());  // for accessibility; the label itself is painted
    setToolTip(L(QStringLiteral("语言")));
    // Read as "Language", then the language chosen, which the label shows.
    setAccessibleName(toolTip());
    setAccessibleDescription(text());
    // The size policy is fixed, so a longer or shorter language name gets its room only when the
    // layout asks for the size hint again.
    updateGeometry();
    update();
}

QSize LanguagePickerButton::sizeHint() const {
    const QFontMetricsF metrics(HeaderControlStyle::labelFont(font()));
    // Globe, gap, label, gap, chevron: a label 40 wide gives 12 + 5 + 40 + 5 + 8 = 70 before
    // padding.
    const qreal contentWidth =
        kGlobeSize + kSpacing + metrics.horizontalAdvance(labelText()) + kSpacing + kChevronSize;
    const qreal contentHeight = std::max(metrics.height(), kGlobeSize);
    const auto& pad = HeaderControlStyle::padding;
    // Rounded up, since a fraction cut off here would be missing from the label.
    return QSize(int(std::ceil(contentWidth + pad.left() + pad.right())),
                 int(std::ceil(contentHeight + pad.top() + pad.bottom())));
}

bool LanguagePickerButton::hovering() const { return hover_->hovered(); }

bool LanguagePickerButton::showsFocusRing() const { return hover_->showsFocusRing(); }

void LanguagePickerButton::paintEvent(QPaintEvent*) {
    const bool pressed = isDown();
    const HeaderControlStyle resting{false};
    const HeaderControlStyle hovered{true};
    const qreal t = hover_->amount();
    // Both styles are asked for the same pressed state, so the blend covers the hover fade alone
    // and a press shows at once.
    const QColor text = mixed(resting.textColor(pressed), hovered.textColor(pressed), t);
    const QColor fill = mixed(resting.fillColor(pressed), hovered.fillColor(pressed), t);
    const QColor stroke = mixed(resting.strokeColor(), hovered.strokeColor(), t);

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    HeaderControlStyle::paintBackground(painter, QRectF(rect()), fill, stroke);

    const QRectF content = QRectF(rect()).marginsRemoved(HeaderControlStyle::padding);
    const qreal midY = content.center().y();
    qreal x = content.left();

    SymbolIcons::paint(painter, QStringLiteral("globe"), QRectF(x, midY - kGlobeSize / 2, kGlobeSize, kGlobeSize),
                       text, SymbolIcons::Weight::semibold);
    x += kGlobeSize + kSpacing;

    const QFont font = HeaderControlStyle::labelFont(this->font());
    const QString label = labelText();
    const qreal labelWidth = QFontMetricsF(font).horizontalAdvance(label);
    painter.setFont(font);
    painter.setPen(text);
    // The extra unit of width keeps rounding from clipping the last glyph; x below advances
    // without it, so the chevron stays where sizeHint reckoned.
    painter.drawText(QRectF(x, content.top(), labelWidth + 1, content.height()),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, label);
    x += labelWidth + kSpacing;

    QColor chevron = text;
    // Scales the alpha the text colour already has: 0.5 becomes 0.4.
    chevron.setAlphaF(float(chevron.alphaF() * kChevronOpacity));
    SymbolIcons::paint(painter, QStringLiteral("chevron.down"),
                       QRectF(x, midY - kChevronSize / 2, kChevronSize, kChevronSize), chevron,
                       SymbolIcons::Weight::bold);
    hover_->paintFocusRing(painter, QRectF(rect()), HeaderControlStyle::cornerRadius);
}
