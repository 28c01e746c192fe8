/*
 * Builds two widgets that can fill the place of app rows. One stacks a painted badge over two text
 * lines and swaps the second line, together with its accessible name, as a reading flag changes.
 * The other paints pairs of rounded bars and fades them through a single opacity value: an
 * animation created at the first show writes it, and every repaint reads it. Its size hint and its
 * bars are worked out from the same header constants, so a changed constant moves both together.
 */
#include "ui/common/AppListPlaceholders.h"

#include "localization/LocalizedText.h"
#include "ui/common/Accessibility.h"
#include "ui/common/TextLabel.h"
#include "ui/common/Widgets.h"
#include "ui_style/DashPalette.h"
#include "ui_style/SymbolIcons.h"

#include <QPainter>
#include <QPropertyAnimation>
#include <QSequentialAnimationGroup>
#include <QVBoxLayout>

namespace {

// A tinted disc with a symbol in its middle. The size is fixed, so the painting can work from
// rect() alone.
class Badge : public QWidget {
public:
    explicit Badge(QWidget* parent) : QWidget(parent) {
        setFixedSize(AppListEmptyStateView::badgeSide, AppListEmptyStateView::badgeSide);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(withAlpha(DashPalette::accent().resolved(), 0.08));
        painter.drawEllipse(QRectF(rect()));
        // The symbol is 23.4 wide in the 38-wide disc, so its box starts 19 - 11.7 = 7.3 from the
        // left and top edges.
        const qreal side = 18 * 1.3;
        const QRectF symbol(QRectF(rect()).center() - QPointF(side / 2, side / 2), QSizeF(side, side));
        SymbolIcons::paint(painter, QStringLiteral("waveform.path.ecg"), symbol, DashPalette::accent().resolved());
    }
};

}  // namespace

AppListEmptyStateView::AppListEmptyStateView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("popover.emptyState"));
    // Read out as one element with a label of its own, not as its two lines.
    setAccessibleName(L(QStringLiteral("正在监控系统资源，暂无显著资源消耗应用")));
    Accessibility::setCombined(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 16, 0, 16);
    layout->setSpacing(8);
    layout->addWidget(new Badge(this), 0, Qt::AlignHCenter);
    auto* title = new TextLabel(DashPalette::primaryText(), AppFont::font(12, QFont::Medium),
                                TextLabel::Sizing::textBox, this);
    title->setText(L(QStringLiteral("正在监控系统资源")));
    title->setAlignment(Qt::AlignCenter);
    title->setMaxLines(TextLabel::anyLines);
    layout->addWidget(title);
    detail_ = new TextLabel(DashPalette::secondaryText(), AppFont::font(11), TextLabel::Sizing::textBox, this);
    detail_->setText(L(QStringLiteral("暂无显著资源消耗应用")));
    detail_->setAlignment(Qt::AlignCenter);
    detail_->setMaxLines(TextLabel::anyLines);
    layout->addWidget(detail_);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

// The early return relies on the constructor having set the texts that belong to false, the flag's
// initial value: setReading(false) on a new view changes nothing. A text changed there has to be
// changed here too.
void AppListEmptyStateView::setReading(bool reading) {
    if (reading == reading_) return;
    reading_ = reading;
    detail_->setText(L(reading ? QStringLiteral("正在读取本机状态…") : QStringLiteral("暂无显著资源消耗应用")));
    // Without a name of its own the element reads as its two lines joined.
    setAccessibleName(reading ? QString() : L(QStringLiteral("正在监控系统资源，暂无显著资源消耗应用")));
}

AppListSkeletonView::AppListSkeletonView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("appList.skeleton"));
    Accessibility::setHidden(this);
    // Mouse events pass through to whatever lies beneath, as the outline has nothing to click.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The height is 4 + 3 * 20 + 2 * 6 + 4 = 80; only the width is left to the layout.
    setFixedHeight(sizeHint().height());
}

// The width is that of the last row, whose leading capsule is the longest: 140 + 8 + 36 = 184,
// where 8 is the gap between its two capsules.
QSize AppListSkeletonView::sizeHint() const {
    return {leadingWidth(rowCount - 1) + 8 + trailingWidth, 4 + rowCount * rowHeight + (rowCount - 1) * rowSpacing + 4};
}

std::pair<QRectF, QRectF> AppListSkeletonView::capsules(int row, qreal width) {
    // Centres the capsule in its row below the top margin of 4: the tops are 8, 34 and 60 for rows
    // 0, 1 and 2.
    const qreal top = 4 + row * (rowHeight + rowSpacing) + (rowHeight - capsuleHeight) / 2.0;
    return {QRectF(0, top, leadingWidth(row), capsuleHeight),
            QRectF(width - trailingWidth, top, trailingWidth, capsuleHeight)};
}

// Also the write side of the contentOpacity property, so each animation step arrives here and
// schedules a repaint.
void AppListSkeletonView::setContentOpacity(qreal opacity) {
    opacity_ = opacity;
    update();
}

// False until the first show, since the animation does not exist before then.
bool AppListSkeletonView::isFading() const {
    return fade_ != nullptr && fade_->state() == QAbstractAnimation::Running;
}

void AppListSkeletonView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A later show finds the animation already made and leaves it alone, so no second one competes
    // for the same property.
    if (fade_ != nullptr) return;
    // Down and back up, 1.2 s each way with ease-in-out, for as long as the view exists.
    fade_ = new QSequentialAnimationGroup(this);
    // The second step ends at the value the first starts from, so the endless loop has no jump
    // where it begins again.
    for (const auto& [from, to] : {std::pair{restingOpacity, fadedOpacity}, std::pair{fadedOpacity, restingOpacity}}) {
        // The property is looked up by this string, which must match the Q_PROPERTY name in the
        // header.
        auto* step = new QPropertyAnimation(this, "contentOpacity", fade_);
        step->setStartValue(from);
        step->setEndValue(to);
        step->setDuration(fadeMs);
        step->setEasingCurve(QEasingCurve::InOutSine);
        fade_->addAnimation(step);
    }
    fade_->setLoopCount(-1);
    fade_->start();
}

void AppListSkeletonView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // The painter's opacity applies on top of each capsule's own alpha, so the fade dims leading
    // and trailing capsules in the same proportion.
    painter.setOpacity(opacity_);
    const QColor divider = DashPalette::divider().resolved();
    // Half the capsule's height, 6 of 12, rounds the ends into full half circles.
    const qreal radius = capsuleHeight / 2.0;
    for (int row = 0; row < rowCount; ++row) {
        const auto [leading, trailing] = capsules(row, width());
        painter.setBrush(withAlpha(divider, 0.8));
        painter.drawRoundedRect(leading, radius, radius);
        painter.setBrush(withAlpha(divider, 0.6));
        painter.drawRoundedRect(trailing, radius, radius);
    }
}
