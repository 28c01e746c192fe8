/*
 * Turns a health report into the texts, colours and flags of the dashboard's top band and lays out
 * the widgets that show them. Free functions work out the texts and the badge's colours without
 * touching a widget; setReport() keeps their result and pushes it into labels the constructor
 * built, so a new report changes contents and leaves the widget tree alone. Clicks in the controls
 * go the other way and leave as the header's own signals. The badge paints itself from its title
 * and its elevated flag, and its size follows the title.
 */
#include "ui/dashboard/DashboardHeader.h"

#include "localization/LocalizedText.h"
#include "ui/common/TextLabel.h"
#include "ui/common/Widgets.h"
#include "ui/dashboard/HeaderControls.h"
#include "ui_style/DashPalette.h"
#include "ui_style/LanguagePickerButton.h"
#include "ui_style/SymbolIcons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace DashboardHeaderModel {

// Texts are resolved at the time of the call, so the result is a snapshot: after a change of
// language it has to be built again from the report. For a pending report the thermal fields keep
// their defaults, two empty strings and a false flag.
Content content(const HealthReport& report, const std::vector<AppNetUsage>& netApps) {
    Content c;
    // Before the first report, no score rather than a failing one.
    c.score = report.pending ? QStringLiteral("–") : QString::number(report.total);
    // A pending report is rated as 100, so the dash gets the level of a full score whatever total
    // the report carries at that point.
    c.scoreLevel = DashPalette::level(report.pending ? 100 : report.total);
    c.grade = L(report.grade);
    c.conclusion = report.conclusion(netApps).resolved();
    c.advice = report.advice(netApps).resolved();
    c.details = report.technicalDetails();
    // Nothing has read a sensor yet: no badge, as the popover shows no thermal line.
    c.thermalShown = !report.pending;
    if (c.thermalShown) {
        c.thermalTitle = report.thermal.title.resolved();
        c.thermalAdvice = report.thermal.advice.resolved();
        c.thermalElevated = report.thermal.isElevated();
    }
    return c;
}

// An elevated state puts the warning colour on symbol, title and background alike; otherwise the
// symbol alone has a colour of its own and the rest uses the ordinary text and control colours.
ThermalBadgeStyle thermalBadgeStyle(bool elevated) {
    if (elevated) {
        const DynamicColor& warning = DashPalette::warning();
        return {QStringLiteral("flame.fill"), warning, warning,
                DynamicColor(withAlpha(warning.light(), 0.15), withAlpha(warning.dark(), 0.15))};
    }
    // One green serves as both the light and the dark variant, so this symbol does not change with
    // the theme.
    const QColor green = QColor::fromRgbF(0.35f, 0.8f, 0.5f);
    return {QStringLiteral("thermometer.medium"), DynamicColor(green, green), DashPalette::secondaryText(),
            DashPalette::controlBg()};
}

}  // namespace DashboardHeaderModel

namespace {

constexpr int kBadgeSymbol = 11;
constexpr int kBadgeSpacing = 4;
// Left, top, right, bottom: the badge is 12 px wider and 4 px higher than what it holds.
constexpr QMargins kBadgePadding{6, 2, 6, 2};

// Shared by sizeHint() and paintEvent(). Measuring with one font and drawing with another would
// cut the title or leave a gap behind it.
QFont badgeFont() { return AppFont::font(11, QFont::Medium); }

}  // namespace

ThermalBadge::ThermalBadge(QWidget* parent) : QWidget(parent) {
    Accessibility::install();
    // Fixed both ways, so the layout keeps to sizeHint(): the title is drawn without eliding and
    // has no way to cope with less room.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void ThermalBadge::setState(const QString& title, const QString& advice, bool elevated) {
    // Set ahead of the early return, because an advice can change while title and flag stay the
    // same, and the comparison below does not look at it.
    setToolTip(UiText::plainToolTip(advice));
    if (title == title_ && elevated == elevated_) return;
    const bool renamed = title != title_;
    title_ = title;
    elevated_ = elevated;
    // The width depends on the title, so the layout has to ask for sizeHint() again; a repaint
    // alone would draw the new title in the old width.
    updateGeometry();
    update();
    // accessibleText() returns title_, so this comes after the assignment. A change of the flag
    // alone leaves the name as it was and is not announced.
    if (renamed) Accessibility::nameChanged(this);
}

QSize ThermalBadge::sizeHint() const {
    const QFontMetrics fm(badgeFont());
    // With a title 50 px wide and a font 14 px high this gives 6 + 11 + 4 + 50 + 6 = 77 by 2 +
    // max(14, 11) + 2 = 18.
    return {kBadgePadding.left() + kBadgeSymbol + kBadgeSpacing + fm.horizontalAdvance(title_) + kBadgePadding.right(),
            kBadgePadding.top() + std::max(fm.height(), kBadgeSymbol) + kBadgePadding.bottom()};
}

void ThermalBadge::paintEvent(QPaintEvent*) {
    const auto style = DashboardHeaderModel::thermalBadgeStyle(elevated_);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(style.background.resolved());
    painter.drawRoundedRect(QRectF(rect()), 4, 4);
    const QRect inner = rect().marginsRemoved(kBadgePadding);
    // QRect::center() gives a whole pixel, and the added 0.5 puts the symbol's top on one too.
    // With an inner top of 2 and a height of 15 the centre is 9 and the symbol starts at 9 - 5.5 +
    // 0.5 = 4, with 2 px free above and below.
    SymbolIcons::paint(painter, style.symbol,
                       QRectF(inner.left(), inner.center().y() - kBadgeSymbol / 2.0 + 0.5, kBadgeSymbol, kBadgeSymbol),
                       style.symbolColor.resolved());
    painter.setFont(badgeFont());
    painter.setPen(style.titleColor.resolved());
    // The text starts 11 + 4 = 15 px in, past the symbol and the gap that sizeHint() counted.
    painter.drawText(inner.adjusted(kBadgeSymbol + kBadgeSpacing, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, title_);
}

DashboardHeader::DashboardHeader(const MenuBarState& menuBarState, LanguageController& language, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("dashboard.header"));
    auto* band = new QVBoxLayout(this);
    band->setContentsMargins(22, 5, 22, 14);
    band->setSpacing(6);

    // Brand row.
    auto* brand = new QWidget(this);
    brand->setObjectName(QStringLiteral("brand"));
    Accessibility::setCombined(brand);
    brand->setFixedHeight(22);
    auto* brandRow = new QHBoxLayout(brand);
    brandRow->setContentsMargins(brandLeadingPadding, 0, 0, 0);
    brandRow->setSpacing(6);
    brandIcon_ = new QLabel(brand);
    brandIcon_->setFixedSize(16, 16);
    // Stays hidden until setAppIcon() brings an icon that is not null.
    brandIcon_->hide();
    auto* name = new TextLabel(DashPalette::secondaryText(), AppFont::font(12, QFont::DemiBold), brand);
    name->setText(QStringLiteral("Vantorix"));
    brandRow->addWidget(brandIcon_);
    brandRow->addWidget(name);
    brandRow->addStretch(1);
    band->addWidget(brand);

    // Score, texts and controls.
    auto* content = new QHBoxLayout;
    content->setSpacing(16);

    scoreColumn_ = new QWidget(this);
    scoreColumn_->setObjectName(QStringLiteral("health.score"));
    scoreColumn_->setMinimumWidth(scoreColumnMinWidth);
    auto* scoreBox = new QVBoxLayout(scoreColumn_);
    scoreBox->setContentsMargins(0, 0, 0, 0);
    scoreBox->setSpacing(0);
    score_ = new TextLabel(DashPalette::primaryText(), AppFont::font(40, QFont::DemiBold), scoreColumn_);
    score_->setAlignment(Qt::AlignCenter);
    grade_ = new TextLabel(DashPalette::secondaryText(), AppFont::font(11, QFont::Medium), scoreColumn_);
    grade_->setAlignment(Qt::AlignCenter);
    grade_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    scoreBox->addWidget(score_, 0, Qt::AlignHCenter);
    scoreBox->addWidget(grade_, 0, Qt::AlignHCenter);
    // The column keeps the width of its hint, 64 px at the least. Spare width goes to the texts,
    // which have the only stretch factor in this row.
    scoreColumn_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    content->addWidget(scoreColumn_, 0, Qt::AlignVCenter);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    auto* verdict = new QHBoxLayout;
    verdict->setSpacing(8);
    conclusion_ = new TextLabel(DashPalette::primaryText(), AppFont::font(18, QFont::DemiBold), this);
    conclusion_->setMaxLines(2);
    conclusion_->setObjectName(QStringLiteral("health.conclusion"));
    QSizePolicy shrinkable(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // The verdict may take two lines, so its height depends on its width. A layout asks for that
    // height only where the size policy sets this flag.
    shrinkable.setHeightForWidth(true);
    conclusion_->setSizePolicy(shrinkable);
    badge_ = new ThermalBadge(this);
    verdict->addWidget(conclusion_, 0, Qt::AlignVCenter);
    verdict->addWidget(badge_, 0, Qt::AlignVCenter);
    // Takes up the spare width behind the badge, which therefore stays next to the verdict instead
    // of drifting to the far edge.
    verdict->addStretch(1);
    texts->addLayout(verdict);
    advice_ = new TextLabel(DashPalette::secondaryText(), AppFont::font(12), this);
    advice_->setMaxLines(2);
    advice_->setObjectName(QStringLiteral("health.breakdown"));
    texts->addWidget(advice_);
    content->addLayout(texts, 1);

    content->addSpacing(12);

    auto* controls = new QVBoxLayout;
    controls->setSpacing(10);
    auto* top = new QHBoxLayout;
    top->setSpacing(8);
    mode_ = new MenuBarModeButton(menuBarState, this);
    language_ = new LanguagePickerButton(language, this);
    about_ = new AboutButton(this);
    top->addWidget(mode_);
    top->addWidget(language_);
    top->addWidget(about_);
    controls->addLayout(top);
    actions_ = new ActionGroup(this);
    controls->addWidget(actions_, 0, Qt::AlignRight);
    content->addLayout(controls, 0);
    band->addLayout(content);

    // Signals joined to signals: the header changes nothing itself on these clicks and leaves the
    // reaction to whoever listens.
    connect(mode_, &MenuBarModeButton::metricToggleRequested, this, &DashboardHeader::metricToggleRequested);
    connect(mode_, &MenuBarModeButton::styleRequested, this, &DashboardHeader::styleRequested);
    connect(actions_, &ActionGroup::exportRequested, this, &DashboardHeader::exportRequested);
    connect(actions_, &ActionGroup::refreshRequested, this, &DashboardHeader::refreshRequested);
    // As high as its texts need at its width: a verdict and an advice of two lines each make it
    // taller, at every report that brings them.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void DashboardHeader::setReport(const HealthReport& report, const std::vector<AppNetUsage>& netApps) {
    content_ = DashboardHeaderModel::content(report, netApps);
    score_->setText(content_.score);
    score_->setColor(DashPalette::text(content_.scoreLevel));
    grade_->setText(content_.grade);
    // No grade before the first report: an empty label would still be read out as one.
    grade_->setVisible(!content_.grade.isEmpty());
    const QString tip = UiText::plainToolTip(content_.details);
    scoreColumn_->setToolTip(tip);
    conclusion_->setText(content_.conclusion);
    advice_->setText(content_.advice);
    advice_->setToolTip(tip);
    // The state goes in before the visibility, so a badge that appears already has its new title.
    // With a pending report it gets empty texts and is hidden.
    badge_->setState(content_.thermalTitle, content_.thermalAdvice, content_.thermalElevated);
    badge_->setVisible(content_.thermalShown);
    about_->setBreakdown(content_.details);
}

// Needs the widgets of the constructor: the unchecked cast below relies on the icon's parent
// having a QHBoxLayout.
void DashboardHeader::setAppIcon(const QIcon& icon) {
    brandIcon_->setVisible(!icon.isNull());
    brandIcon_->setPixmap(icon.isNull() ? QPixmap() : icon.pixmap(16, 16));
    // The name stands where the icon would when there is none.
    auto* row = static_cast<QHBoxLayout*>(brandIcon_->parentWidget()->layout());
    row->setSpacing(icon.isNull() ? 0 : 6);
    // Read, change and write back, so that the other fields of the info survive a new icon.
    AboutInfo info = about_->info();
    info.appIcon = icon;
    about_->setInfo(info);
}

void DashboardHeader::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), DashPalette::header().resolved());
    painter.fillRect(QRect(0, height() - 1, width(), 1), DashPalette::divider().resolved());
}
