/*
 * Turns the list of recorded slowdowns into one dashboard row. A free function works out the texts
 * and the icon flag as a plain model; the row keeps that model and copies it into child widgets
 * that its constructor builds once. The constructor runs the same path with an empty list, so the
 * labels hold text before the owner delivers any events. The button changes nothing here and only
 * passes the request on as a signal.
 */
#include "ui/dashboard/LagTimelineEntryRow.h"

#include "localization/LocalizedText.h"
#include "ui/common/TextLabel.h"
#include "ui/common/Widgets.h"
#include "ui_style/DashPalette.h"
#include "ui_style/SymbolIcons.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace LagTimelineEntry {

// A pending report wins over `events`: the function returns before looking at them, so hasEvents
// keeps its default false and the icon stays in its quiet colour even if the list holds entries.
LagTimelineEntryRowModel model(const std::vector<LagEvent>& events, bool firstReportPending) {
    LagTimelineEntryRowModel row;
    row.title = L(QStringLiteral("卡顿时间线 · 过去 24 小时"));
    if (firstReportPending) {
        // "0 slowdowns" would be a count nobody has made yet.
        row.counts = QStringLiteral("–");
        row.detail = L(QStringLiteral("正在读取本机状态…"));
        return row;
    }
    const LagEventCounts counts(events);
    row.hasEvents = counts.total() > 0;
    row.counts = counts.text().resolved();
    // The empty test guards back(), which is undefined on an empty vector. Because the last
    // element is shown as the latest, the caller has to keep the list oldest first.
    row.detail = events.empty()
                     ? L(QStringLiteral("暂未检测到卡顿。Vantorix 会在后台持续记录（每隔几秒采样一次，开销极低）。"))
                     : events.back().headline();
    return row;
}

}  // namespace LagTimelineEntry

// Has to stay at global scope: the header's member declaration `class EntryRowIcon*` names this
// type there, and a class in an unnamed namespace would be a different one.
class EntryRowIcon : public QWidget {
public:
    explicit EntryRowIcon(QWidget* parent) : QWidget(parent) {
        setFixedWidth(18);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
        Accessibility::setHidden(this);  // a picture of the title beside it
    }
    void setHighlighted(bool highlighted) {
        // Every refresh calls this, mostly with the same value, so an unchanged flag returns
        // before it schedules a repaint.
        if (highlighted == highlighted_) return;
        highlighted_ = highlighted;
        update();
    }
    bool highlighted() const { return highlighted_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The colour is resolved at each paint rather than kept in a member, so a repaint picks up
        // whatever the palette gives at that moment.
        const QColor tint = (highlighted_ ? DashPalette::warning() : DashPalette::secondaryText()).resolved();
        // Centres a box 16 high in whatever height the layout gives: at height 40 it starts at 12.
        // Dividing by 2.0 keeps the half pixel, so height 35 gives 9.5.
        const QRectF box(0, (height() - 16) / 2.0, 18, 16);
        SymbolIcons::paint(painter, QStringLiteral("waveform.path.ecg"), box, tint, SymbolIcons::Weight::medium);
    }

private:
    bool highlighted_ = false;
};

LagTimelineEntryRow::LagTimelineEntryRow(QWidget* parent)
    : CardFrame(parent, 14, 10),
      icon_(new EntryRowIcon(this)),
      title_(CardStyle::line(DashPalette::primaryText(), CardStyle::font(12, QFont::DemiBold), 1.0, this)),
      counts_(CardStyle::line(DashPalette::secondaryText(), CardStyle::font(11), 1.0, this)),
      detail_(CardStyle::wrappedLine(DashPalette::secondaryText(), CardStyle::font(11), this)),
      open_(new LinkButton(CardStyle::font(12, QFont::Medium), this)) {
    auto* row = new QHBoxLayout(this);
    row->setSpacing(12);
    row->addWidget(icon_);
    auto* column = new QVBoxLayout;
    column->setSpacing(3);
    auto* titleLine = new QHBoxLayout;
    titleLine->setSpacing(8);
    // Maximum stops the title from growing past its hint, while the counts label beside it takes
    // the spare width through its stretch of 1.
    title_->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    counts_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    counts_->setObjectName(QStringLiteral("lag.counts"));
    titleLine->addWidget(title_);
    titleLine->addWidget(counts_, 1);
    column->addLayout(titleLine);
    column->addWidget(detail_);
    row->addLayout(column, 1);
    row->addSpacing(8);
    // "打开时间线 ›": the chevron says it opens a window of its own.
    open_->setChevron(7);
    open_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    open_->setFocusPolicy(Qt::TabFocus);
    open_->setObjectName(QStringLiteral("timeline.open"));
    row->addWidget(open_, 0, Qt::AlignVCenter);
    connect(open_, &QAbstractButton::clicked, this, &LagTimelineEntryRow::openTimelineRequested);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    display({});
}

void LagTimelineEntryRow::display(const std::vector<LagEvent>& events, bool firstReportPending) {
    model_ = LagTimelineEntry::model(events, firstReportPending);
    icon_->setHighlighted(model_.hasEvents);
    title_->setText(model_.title);
    counts_->setText(model_.counts);
    detail_->setText(model_.detail);
    detail_->setToolTip(UiText::plainToolTip(model_.detail));
    const QString open = L(QStringLiteral("打开时间线"));
    // The text is looked up on each display and compared with the button's own, so the first call
    // and a changed translation relabel it while ordinary refreshes leave it alone. Text and
    // accessible name must change together. The size policy is fixed, so updateGeometry() makes
    // the layout ask for the new width.
    if (open_->text() != open) {
        open_->setText(open);
        open_->setAccessibleName(open);
        open_->updateGeometry();
    }
}
