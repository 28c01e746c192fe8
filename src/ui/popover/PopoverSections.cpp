/*
 * Builds the health block and the metric column once, then writes each new set of model values
 * into the same widgets. MetricRowsView::display first works out one title width, then passes it
 * to the rows so that bars and indents line up. Lines that may be absent keep their row and are
 * hidden, while accessory rows are created and deleted to match the list. The score's caption and
 * the network title are set in the constructors, so display does not renew them.
 */
#include "ui/popover/PopoverSections.h"

#include "localization/LocalizedText.h"
#include "ui/common/TextLabel.h"
#include "ui/common/UsageBar.h"
#include "ui/common/Widgets.h"
#include "ui_style/DashPalette.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace popover_detail {

// The level's 9-pixel dot, lowered to sit beside the verdict's first line.
class LevelDot : public QWidget {
public:
    explicit LevelDot(QWidget* parent) : QWidget(parent) {
        // The widget is taller than the dot: the circle is drawn from y = 7 to 16, which lowers it
        // while the layout aligns the widget itself to the top.
        setFixedSize(9, 16);
        Accessibility::setHidden(this);  // the verdict beside it says the level
    }
    void setLevel(MetricLevel level) {
        // Skips the repaint when the level stays; level_ starts at normal, the level the first
        // paint shows if none is set.
        if (level == level_) return;
        level_ = level;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(DashPalette::fill(level_).resolved());
        painter.drawEllipse(QRectF(0, 7, 9, 9));
    }

private:
    MetricLevel level_ = MetricLevel::normal;
};

namespace {

// The panel's sections are laid out around text boxes.
TextLabel* label(const DynamicColor& color, int pixels, QFont::Weight weight, QWidget* parent, bool mono = false) {
    return new TextLabel(color, AppFont::font(pixels, weight, mono), TextLabel::Sizing::textBox, parent);
}

QHBoxLayout* rowLayout(QWidget* row, int spacing, int topGap) {
    auto* layout = new QHBoxLayout(row);
    // The gap above a row is part of the row's own margin, so hiding the row removes its gap too.
    // The column's layout must therefore keep a spacing of 0.
    layout->setContentsMargins(0, topGap, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

// Between lines of the column; a secondary line sits 5 closer, the thermal line 3 closer.
constexpr int lineGap = 9;

}  // namespace

StatusBlockView::StatusBlockView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("popover.status"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(14, 6, 14, 12);
    layout->setSpacing(10);
    dot_ = new LevelDot(this);
    layout->addWidget(dot_, 0, Qt::AlignTop);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    verdict_ = label(DashPalette::primaryText(), 17, QFont::DemiBold, this);
    verdict_->setObjectName(QStringLiteral("popover.conclusion"));
    // Verdict and advice may wrap to as many lines as they need; the dot and the score are aligned
    // to the top so they stay beside the first line.
    verdict_->setMaxLines(TextLabel::anyLines);
    advice_ = label(DashPalette::secondaryText(), 11, QFont::Normal, this);
    advice_->setMaxLines(TextLabel::anyLines);
    texts->addWidget(verdict_);
    texts->addWidget(advice_);
    layout->addLayout(texts, 1);

    // Number and caption share a widget of their own so that one tooltip covers both.
    scoreColumn_ = new QWidget(this);
    scoreColumn_->setObjectName(QStringLiteral("popover.score"));
    auto* scores = new QVBoxLayout(scoreColumn_);
    scores->setContentsMargins(0, 0, 0, 0);
    scores->setSpacing(0);
    score_ = label(DashPalette::primaryText(), 20, QFont::Medium, scoreColumn_);
    score_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    auto* caption = label(DashPalette::tertiaryText(), 9, QFont::Normal, scoreColumn_);
    caption->setText(L(QStringLiteral("健康分")));
    caption->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    scores->addWidget(score_, 0, Qt::AlignRight);
    scores->addWidget(caption, 0, Qt::AlignRight);
    // Fixed at its size hint, the column leaves the remaining width to the texts, which have the
    // stretch.
    scoreColumn_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    layout->addWidget(scoreColumn_, 0, Qt::AlignTop);
    Accessibility::setCombined(this);
}

QString StatusBlockView::accessibleText() const {
    // Read back from the labels, so it says what is shown now: verdict, then caption and score,
    // then advice, joined by commas.
    const QString score = L(QStringLiteral("健康分")) + QStringLiteral(" ") + score_->text();
    return QStringList{verdict_->text(), score, advice_->text()}.join(QStringLiteral(", "));
}

void StatusBlockView::display(const PopoverModel::StatusBlock& block) {
    // Has to be taken before the labels change, since accessibleText() reads them; the comparison
    // at the end then reports a change only when the spoken text differs.
    const QString was = accessibleText();
    dot_->setLevel(block.level);
    verdict_->setText(block.verdict);
    advice_->setText(block.advice);
    score_->setText(block.score);
    score_->setColor(DashPalette::text(block.level));
    scoreColumn_->setToolTip(UiText::plainToolTip(block.details));
    if (accessibleText() != was) Accessibility::nameChanged(this);
}

// The gap is 0 for the column's first row and lineGap for the others, as the column itself adds
// none.
BarRowView::BarRowView(int topGap, QWidget* parent) : QWidget(parent) {
    QHBoxLayout* layout = rowLayout(this, 10, topGap);
    title_ = label(DashPalette::secondaryText(), 11, QFont::Normal, this);
    bar_ = new UsageBar(0, DashPalette::accent(), this);
    bar_->setFixedHeight(4);
    value_ = label(DashPalette::primaryText(), 11, QFont::Medium, this);
    value_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Values up to 64 pixels wide take the same room, so the bars of different rows end at the
    // same place; a wider value shortens its own bar.
    value_->setMinimumWidth(64);
    layout->addWidget(title_);
    layout->addWidget(bar_, 1);
    layout->addWidget(value_);
}

void BarRowView::display(const PopoverModel::BarLine& line, int titleWidth) {
    title_->setText(line.title);
    // The same width in each row makes the bars start at the same x.
    title_->setFixedWidth(titleWidth);
    bar_->setFraction(line.fraction);
    // Bar and value take their colours from the same level, through separate palette entries for
    // fills and for text.
    bar_->setColor(DashPalette::fill(line.level));
    value_->setText(line.value);
    value_->setColor(DashPalette::text(line.level));
    setToolTip(UiText::plainToolTip(line.help));
}

QString BarRowView::valueText() const {
    return value_->text();
}

SubRowView::SubRowView(QWidget* parent) : QWidget(parent) {
    // 9 - 5 leaves a gap of 4 above the line, which ties it to the row it belongs to.
    QHBoxLayout* layout = rowLayout(this, 6, lineGap - 5);
    // An empty widget stands in for the title column; display gives it that column's width, so the
    // line's title starts after it.
    indent_ = new QWidget(this);
    indent_->setFixedHeight(1);
    title_ = label(DashPalette::tertiaryText(), 11, QFont::Normal, this);
    value_ = label(DashPalette::secondaryText(), 11, QFont::Normal, this);
    // Outside names: a shortened value can still be wider than a narrow language leaves room for.
    value_->setElideMode(Qt::ElideRight);
    layout->addWidget(indent_);
    layout->addWidget(title_);
    layout->addWidget(value_, 0);
    // The stretch takes the spare width, so title and value stay together on the left instead of
    // spreading across the row.
    layout->addStretch(1);
}

void SubRowView::display(const PopoverModel::SubLine& line, int titleWidth) {
    indent_->setFixedWidth(titleWidth);
    title_->setText(line.title);
    // The model has already shortened this text, and the label may elide it further when the row
    // is narrow; the tooltip is set from the line, not from the label, so neither cut affects it.
    value_->setText(line.shownValue());
    setToolTip(UiText::plainToolTip(line.toolTip()));
}

QString SubRowView::shownValue() const {
    return value_->text();
}

MetricRowsView::MetricRowsView(QWidget* parent) : QWidget(parent) {
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(14, 12, 14, 12);
    // Rows bring their own top gaps, so spacing here would add to them and would upset the closer
    // secondary lines.
    layout_->setSpacing(0);
    cpu_ = new BarRowView(0, this);
    memory_ = new BarRowView(lineGap, this);
    disk_ = new BarRowView(lineGap, this);

    network_ = new QWidget(this);
    network_->setObjectName(QStringLiteral("popover.network"));
    QHBoxLayout* net = rowLayout(network_, 10, lineGap);
    networkTitle_ = label(DashPalette::secondaryText(), 11, QFont::Normal, network_);
    networkTitle_->setText(L(QStringLiteral("网络")));
    networkValue_ = label(DashPalette::primaryText(), 11, QFont::Medium, network_);
    networkValue_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    networkValue_->setElideMode(Qt::ElideRight);
    net->addWidget(networkTitle_);
    net->addStretch(1);
    net->addWidget(networkValue_);

    networkApp_ = new SubRowView(this);
    battery_ = new BarRowView(lineGap, this);
    drain_ = new SubRowView(this);

    thermal_ = new QWidget(this);
    QHBoxLayout* heat = rowLayout(thermal_, 6, lineGap - 3);
    heat->addStretch(0);
    heat->addWidget(new SymbolView(QStringLiteral("flame.fill"), 14, DashPalette::warning(), thermal_), 0, Qt::AlignTop);
    thermalTitle_ = label(DashPalette::warning(), 11, QFont::Medium, thermal_);
    thermalAdvice_ = label(DashPalette::secondaryText(), 11, QFont::Normal, thermal_);
    // The advice is a sentence: in the panel's width it goes on to more lines rather than lose its
    // end, and takes the width the line has.
    thermalAdvice_->setMaxLines(TextLabel::anyLines);
    heat->addWidget(thermalTitle_, 0, Qt::AlignTop);
    heat->addWidget(thermalAdvice_, 1);
    heat->addStretch(0);

    // This order is the order on screen. Accessory rows are not in it: display adds them later,
    // after the thermal line.
    for (QWidget* row : std::initializer_list<QWidget*>{cpu_, memory_, disk_, network_, networkApp_, battery_, drain_, thermal_})
        layout_->addWidget(row);
    // These lines depend on the report, so they stay hidden until display finds a value for them.
    for (QWidget* row : std::initializer_list<QWidget*>{networkApp_, battery_, drain_, thermal_}) row->hide();
}

BarRowView* MetricRowsView::barRow(int index) const {
    const BarRowView* rows[] = {cpu_, memory_, disk_, battery_};
    // Index 3 gives the battery row even while it is hidden; an index outside 0 to 3 gives null.
    // The cast only takes off the const that the local array put on.
    return index >= 0 && index < 4 ? const_cast<BarRowView*>(rows[index]) : nullptr;
}

void MetricRowsView::display(const PopoverModel::MetricLines& lines) {
    // One title column for all lines, wide enough for the widest title of the language shown.
    QStringList titles{lines.cpu.title, lines.memory.title, lines.disk.title, networkTitle_->text()};
    // The battery's title counts only while there is a battery line, so the column can change
    // width when that line comes or goes.
    if (lines.battery) titles << lines.battery->title;
    // The titles of the bar rows use the same size and weight as this label, so its metrics serve
    // for all of them. Secondary titles are not measured, as they sit outside the column.
    const QFontMetrics metrics(networkTitle_->font());
    titleWidth_ = minimumTitleWidth;
    // The extra pixel leaves room for rounding. A widest title of 40 gives 41 and the column stays
    // at 44; one of 51 makes it 52.
    for (const QString& title : titles) titleWidth_ = std::max(titleWidth_, metrics.horizontalAdvance(title) + 1);

    cpu_->display(lines.cpu, titleWidth_);
    memory_->display(lines.memory, titleWidth_);
    disk_->display(lines.disk, titleWidth_);
    networkTitle_->setFixedWidth(titleWidth_);
    networkValue_->setText(lines.network);

    const auto showSub = [this](SubRowView* row, const std::optional<PopoverModel::SubLine>& line) {
        // The row is filled before it is shown. Without a line it keeps its old texts, but hidden.
        if (line) row->display(*line, titleWidth_);
        row->setVisible(line.has_value());
    };
    showSub(networkApp_, lines.busiestNetworkApp);
    if (lines.battery) battery_->display(*lines.battery, titleWidth_);
    battery_->setVisible(lines.battery.has_value());
    showSub(drain_, lines.batteryDrain);

    if (lines.thermal) {
        thermalTitle_->setText(lines.thermal->title);
        thermalAdvice_->setText(lines.thermal->advice);
    }
    thermal_->setVisible(lines.thermal.has_value());

    // Accessory lines by position: the list's order is the power sources' order.
    while (accessories_.size() < lines.accessories.size()) {
        // New rows go to the end of both the layout and the vector, so the two keep the same
        // order.
        auto* row = new SubRowView(this);
        layout_->addWidget(row);
        accessories_.push_back(row);
    }
    while (accessories_.size() > lines.accessories.size()) {
        // Deleting a child widget also takes it out of its parent and layout. Going from three
        // accessories to one deletes the last two rows, and pointers to them taken from
        // accessoryRows() end here.
        delete accessories_.back();
        accessories_.pop_back();
    }
    // The two loops above have made the sizes equal, so the index is valid in both lists.
    // Surviving rows get new content, as a row belongs to a position and not to a device.
    for (size_t i = 0; i < accessories_.size(); ++i) accessories_[i]->display(lines.accessories[i], titleWidth_);
}

}  // namespace popover_detail
