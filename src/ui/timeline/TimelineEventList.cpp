#include "ui/timeline/TimelineEventList.h"

#include <QApplication>
#include <QEasingCurve>
#include <QEvent>
#include <QPropertyAnimation>
#include <QScrollBar>
#include <algorithm>
#include <cstdlib>

namespace {

// Room for the scroll bar beside the cards.
constexpr int rightGap = 4;
// How far past the screen cards stay built: a wheel notch or two in either direction finds its
// cards made.
constexpr int minimumMargin = 200;
// Where no card off screen may stand, so that no geometry grows past what painting can count.
constexpr int farAway = 1 << 22;

constexpr size_t shownCulprits = 3;

// What a card's height depends on besides its headline: its culprit rows, and how many of them
// carry a process count under the name.
std::pair<size_t, size_t> rowsOf(const LagEvent& event) {
    const size_t rows = std::min(event.culprits.size(), shownCulprits);
    size_t counted = 0;
    for (size_t i = 0; i < rows; ++i) counted += event.culprits[i].processCount >= 2 ? 1 : 0;
    return {rows, counted};
}

}  // namespace

TimelineEventList::TimelineEventList(QWidget* parent) : QAbstractScrollArea(parent) {
    setObjectName(QStringLiteral("timeline.events"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(false);
    verticalScrollBar()->setSingleStep(20);
    // The cards and their culprits take the keys; the area itself, where no key acts, is no stop.
    setFocusPolicy(Qt::NoFocus);
    // Tab reaches the cards and culprits as they stand; the arrows walk the cards and the apps'
    // rows in the list's order. A card that leaves takes the focus with it, as a deleted one would.
    cards_.options().lostFocus = KeyedRowList<QUuid, LagEventCard>::LostFocus::nowhere;
    cards_.options().stepWidgets = [](LagEventCard* card, std::vector<QWidget*>& out) { card->appendKeyStops(out); };
    // Tab from outside the list lands on a culprit row the list may not show: bring it into view,
    // with the cards around it.
    focusFollower_ = connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        if (!now || !viewport()->isAncestorOf(now)) return;
        ensureVisible(now);
        relayout();
    });
}

TimelineEventList::~TimelineEventList() {
    // The cards die after this part of the list, and a focused one hands the focus on as it goes.
    disconnect(focusFollower_);
}

int TimelineEventList::contentHeight() const {
    return count() == 0 ? 0 : tops_[count()] - gap;
}

int TimelineEventList::cardWidth() const {
    return std::max(1, viewport()->width() - rightGap);
}

std::optional<size_t> TimelineEventList::indexOf(const QUuid& id) const {
    for (size_t i = 0; i < count(); ++i) {
        if (eventAt(i).id == id) return i;
    }
    return std::nullopt;
}

void TimelineEventList::setEvents(const std::vector<LagEvent>& events, const std::optional<QUuid>& selected) {
    // The card at the top, by its id: the events it was counted among are gone already.
    std::optional<QUuid> anchorID;
    int anchorOffset = 0;
    bool atEnd = false;
    if (const std::optional<Anchor> at = anchor()) {
        atEnd = at->index == heights_.size();
        const auto built = std::find(builtAt_.begin(), builtAt_.end(), at->index);
        if (!atEnd && built != builtAt_.end()) {
            anchorID = cards_.rows()[size_t(built - builtAt_.begin())]->id();
            anchorOffset = at->offset;
        }
    }
    events_ = &events;
    selected_ = selected;
    builtAt_.clear();
    if (measured_.size() > qsizetype(count()) + 500) {
        QHash<QUuid, int> kept;
        for (size_t i = 0; i < count(); ++i) {
            const auto at = measured_.constFind(eventAt(i).id);
            if (at != measured_.cend()) kept.insert(at.key(), at.value());
        }
        measured_ = std::move(kept);
    }
    estimateAll();
    std::optional<Anchor> at;
    if (atEnd) {
        at = Anchor{count(), 0};
    } else if (anchorID) {
        if (const std::optional<size_t> index = indexOf(*anchorID)) at = Anchor{*index, anchorOffset};
    }
    relayout(at);
}

void TimelineEventList::setSelected(const std::optional<QUuid>& id) {
    selected_ = id;
    for (LagEventCard* card : cards_.rows()) {
        const bool selected = selected_ == card->id();
        if (card->isSelected() != selected) card->setSelected(selected);
    }
    relayout();
}

void TimelineEventList::remakeCards() {
    stopScrolling();
    cards_.clear();
    builtAt_.clear();
    measured_.clear();
    learned_ = {};
    estimateAll();
}

// --- Heights and places ---------------------------------------------------------------------

int TimelineEventList::estimate(const LagEvent& event) const {
    const auto [rows, counted] = rowsOf(event);
    if (learned_[rows][counted] > 0) return learned_[rows][counted];
    for (const int height : learned_[rows]) {
        if (height > 0) return height;
    }
    // Nothing measured with as many rows yet: a header and rows of about the usual size.
    return 60 + int(rows) * 36;
}

void TimelineEventList::estimateAll() {
    const size_t n = count();
    heights_.resize(n);
    tops_.resize(n + 1);
    tops_[0] = 0;
    for (size_t i = 0; i < n; ++i) {
        const LagEvent& event = eventAt(i);
        const auto at = measured_.isEmpty() ? measured_.cend() : measured_.constFind(event.id);
        heights_[i] = at != measured_.cend() ? at.value() : estimate(event);
        tops_[i + 1] = tops_[i] + heights_[i] + gap;
    }
}

void TimelineEventList::setHeight(size_t index, int height) {
    const int delta = height - heights_[index];
    if (delta == 0) return;
    heights_[index] = height;
    for (size_t i = index + 1; i < tops_.size(); ++i) tops_[i] += delta;
}

// Over the heights as they stand: new events may have come already.
std::optional<TimelineEventList::Anchor> TimelineEventList::anchor() const {
    const size_t n = heights_.size();
    const int value = verticalScrollBar()->value();
    if (n == 0 || value <= 0) return std::nullopt;
    // At the end the list stays at its end, however the heights above turn out.
    if (value >= verticalScrollBar()->maximum()) return Anchor{n, 0};
    // The card under the top edge, or the one above the gap there.
    const auto above = std::upper_bound(tops_.begin(), tops_.begin() + std::ptrdiff_t(n), value);
    const size_t index = size_t(above - tops_.begin()) - 1;
    return Anchor{index, value - tops_[index]};
}

std::optional<size_t> TimelineEventList::next(size_t index, int step) const {
    const std::ptrdiff_t to = std::ptrdiff_t(index) + step;
    if (to < 0 || size_t(to) >= count()) return std::nullopt;
    return size_t(to);
}

std::vector<size_t> TimelineEventList::wanted() const {
    std::vector<size_t> indices;
    const size_t n = count();
    if (n == 0) return indices;
    const int value = verticalScrollBar()->value();
    const int height = viewport()->height();
    const int margin = std::max(height, minimumMargin);
    // The cards whose bottom lies below `low` and whose top lies above `high`.
    const int low = value - margin;
    const int high = value + height + margin;
    const auto first = std::upper_bound(tops_.begin() + 1, tops_.begin() + std::ptrdiff_t(n) + 1, low + gap);
    const auto last = std::lower_bound(tops_.begin(), tops_.begin() + std::ptrdiff_t(n), high);
    for (auto i = first - 1; i < last; ++i) indices.push_back(size_t(i - tops_.begin()));

    // The card with the focus, and the ones on either side, where Tab and the arrows go next.
    for (QWidget* w = QApplication::focusWidget(); w; w = w->parentWidget()) {
        if (w->parentWidget() != viewport()) continue;
        const auto& rows = cards_.rows();
        const auto at = std::find(rows.begin(), rows.end(), w);
        if (at == rows.end()) break;
        // Where it stood, unless new events moved it.
        const size_t k = size_t(at - rows.begin());
        std::optional<size_t> focused;
        if (k < builtAt_.size() && builtAt_[k] < n && eventAt(builtAt_[k]).id == (*at)->id()) {
            focused = builtAt_[k];
        } else {
            focused = indexOf((*at)->id());
        }
        if (!focused) break;
        indices.push_back(*focused);
        for (const int step : {-1, 1}) {
            if (const std::optional<size_t> beside = next(*focused, step)) indices.push_back(*beside);
        }
        break;
    }
    if (target_) {
        if (const std::optional<size_t> target = indexOf(*target_)) indices.push_back(*target);
    }
    std::sort(indices.begin(), indices.end());
    indices.erase(std::unique(indices.begin(), indices.end()), indices.end());
    return indices;
}

bool TimelineEventList::placeOnce(const std::optional<Anchor>& at) {
    QScrollBar* bar = verticalScrollBar();
    const int height = viewport()->height();
    bar->setPageStep(std::max(1, height));
    bar->setRange(0, std::max(0, contentHeight() - height));
    if (at) bar->setValue(at->index >= count() ? bar->maximum() : tops_[at->index] + at->offset);

    const std::vector<size_t> indices = wanted();
    std::vector<QUuid> keys;
    keys.reserve(indices.size());
    for (const size_t i : indices) keys.push_back(eventAt(i).id);
    cards_.update(
        keys,
        [&](const QUuid&, size_t k) {
            auto* card = new LagEventCard(eventAt(indices[k]), viewport());
            if (wire_) wire_(card);
            return card;
        },
        [&](LagEventCard* card, size_t k) {
            card->setEvent(eventAt(indices[k]));
            const bool selected = selected_ == card->id();
            if (card->isSelected() != selected) card->setSelected(selected);
        },
        [](const std::vector<LagEventCard*>&) {});
    builtAt_ = indices;

    // Measured at the width they are shown at; the layouts keep the answer until a card changes.
    const int width = cardWidth();
    if (width != measuredWidth_) {
        measured_.clear();
        learned_ = {};
        measuredWidth_ = width;
    }
    bool changed = false;
    bool learnedMore = false;
    for (size_t k = 0; k < indices.size(); ++k) {
        LagEventCard* card = cards_.rows()[k];
        card->ensurePolished();
        const int measured = std::max(1, card->heightForWidth(width));
        measured_.insert(card->id(), measured);
        const auto [rows, counted] = rowsOf(card->event());
        if (learned_[rows][counted] == 0) {
            learned_[rows][counted] = measured;
            learnedMore = true;
        }
        if (heights_[indices[k]] != measured) {
            setHeight(indices[k], measured);
            changed = true;
        }
    }
    if (learnedMore) {
        const std::vector<int> before = heights_;
        estimateAll();
        changed = changed || heights_ != before;
    }
    return changed;
}

void TimelineEventList::relayout(std::optional<Anchor> at) {
    if (placing_) {
        again_ = true;
        return;
    }
    placing_ = true;
    // A height that turned out other than estimated moves what comes after it: place again, the
    // anchor where it was, until nothing moves (a few rounds at most).
    for (int round = 0; round < 4; ++round) {
        again_ = false;
        if (!placeOnce(at) && !again_) break;
    }
    QScrollBar* bar = verticalScrollBar();
    const int value = bar->value();
    const int width = cardWidth();
    for (size_t k = 0; k < builtAt_.size(); ++k) {
        LagEventCard* card = cards_.rows()[k];
        const int top = std::clamp(tops_[builtAt_[k]] - value, -farAway, farAway);
        card->setGeometry(0, top, width, heights_[builtAt_[k]]);
        if (card->isHidden()) card->show();
    }
    chainTabStops();
    if (scrolling_ && target_) {
        if (const std::optional<size_t> target = indexOf(*target_))
            scrolling_->setEndValue(std::min(tops_[*target], bar->maximum()));
    }
    placing_ = false;
}

// Tab walks the cards as they stand, not as they were made: a newer card put above the others
// comes first.
void TimelineEventList::chainTabStops() {
    std::vector<QWidget*> stops;
    for (const LagEventCard* card : cards_.rows()) card->appendTabStops(stops);
    QWidget* previous = this;
    for (QWidget* stop : stops) {
        if (previous->nextInFocusChain() != stop) QWidget::setTabOrder(previous, stop);
        previous = stop;
    }
}

void TimelineEventList::scrollContentsBy(int, int) {
    relayout();
}

void TimelineEventList::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    relayout();
}

bool TimelineEventList::viewportEvent(QEvent* event) {
    // A card asked for another height: its language, its culprits or its selection changed.
    if (event->type() == QEvent::LayoutRequest) {
        relayout();
        return true;
    }
    return QAbstractScrollArea::viewportEvent(event);
}

// --- Scrolling and the keyboard ------------------------------------------------------------

void TimelineEventList::stopScrolling() {
    target_.reset();
    if (scrolling_) scrolling_->stop();
}

void TimelineEventList::scrollTo(const QUuid& id) {
    if (!indexOf(id)) return;
    stopScrolling();
    target_ = id;
    relayout();
    QScrollBar* bar = verticalScrollBar();
    auto* animation = new QPropertyAnimation(bar, "value", bar);
    animation->setDuration(350);
    animation->setEasingCurve(QEasingCurve::OutCubic);
    animation->setEndValue(std::min(tops_[*indexOf(id)], bar->maximum()));
    // Heights found on the way may have moved the card: end where it stands now.
    connect(animation, &QAbstractAnimation::finished, this, [this, id] {
        if (target_ != id) return;
        if (const std::optional<size_t> index = indexOf(id)) {
            verticalScrollBar()->setValue(std::min(tops_[*index], verticalScrollBar()->maximum()));
        }
        target_.reset();
        relayout();
    });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
    scrolling_ = animation;
}

void TimelineEventList::reveal(size_t index) {
    QScrollBar* bar = verticalScrollBar();
    const int value = bar->value();
    const int top = tops_[index];
    const int bottom = top + heights_[index];
    if (top < value) {
        bar->setValue(top);
    } else if (bottom > value + viewport()->height()) {
        bar->setValue(std::min(top, bottom - viewport()->height()));
    }
    relayout();
}

void TimelineEventList::ensureVisible(QWidget* widget) {
    // Found by the card's place in the list, not by its widget's: a card far off screen is not
    // placed where it stands.
    for (size_t k = 0; k < builtAt_.size(); ++k) {
        LagEventCard* card = cards_.rows()[k];
        if (card != widget && !card->isAncestorOf(widget)) continue;
        const int top = tops_[builtAt_[k]] + (card == widget ? 0 : widget->mapTo(card, QPoint(0, 0)).y());
        const int bottom = top + widget->height();
        const int height = viewport()->height();
        const int margin = std::clamp((height - widget->height()) / 2, 0, 50);
        QScrollBar* bar = verticalScrollBar();
        if (top - margin < bar->value()) {
            bar->setValue(top - margin);
        } else if (bottom + margin > bar->value() + height) {
            bar->setValue(bottom + margin - height);
        }
        return;
    }
}

void TimelineEventList::move(QWidget* row, RowKeys::Move move) {
    using Move = RowKeys::Move;
    // The keys move on from a selection still scrolling into view: its spring would take the list back.
    stopScrolling();
    switch (move) {
    case Move::previous: step(row, -1); return;
    case Move::next: step(row, 1); return;
    case Move::first:
    case Move::last: {
        if (count() == 0) return;
        const size_t end = move == Move::first ? 0 : count() - 1;
        reveal(end);
        // Either end is a card, whatever it blames: End reaches the last card, not its last app.
        if (LagEventCard* card = cards_.row(eventAt(end).id)) card->setFocus(Qt::OtherFocusReason);
        return;
    }
    case Move::pageUp:
    case Move::pageDown: {
        // Row by row, as far as a screenful reaches, and at least one row.
        const int direction = move == Move::pageDown ? 1 : -1;
        const int start = row->mapTo(viewport(), QPoint(0, 0)).y() + verticalScrollBar()->value();
        QWidget* at = row;
        for (;;) {
            step(at, direction);
            QWidget* now = window()->focusWidget();
            if (!now || now == at) return;
            const int y = now->mapTo(viewport(), QPoint(0, 0)).y() + verticalScrollBar()->value();
            if (std::abs(y - start) >= viewport()->height()) return;
            at = now;
        }
    }
    }
}

void TimelineEventList::step(QWidget* row, int step) {
    const auto& rows = cards_.rows();
    for (size_t k = 0; k < rows.size() && k < builtAt_.size(); ++k) {
        if (rows[k] != row && !rows[k]->isAncestorOf(row)) continue;
        std::vector<QWidget*> stops;
        rows[k]->appendKeyStops(stops);
        const auto at = std::find(stops.begin(), stops.end(), row);
        if (at == stops.end()) return;
        const std::ptrdiff_t to = (at - stops.begin()) + step;
        if (to >= 0 && to < std::ptrdiff_t(stops.size())) {
            stops[size_t(to)]->setFocus(Qt::OtherFocusReason);
            return;
        }
        // On to the next card, built where it stands.
        const std::optional<size_t> beside = next(builtAt_[k], step > 0 ? 1 : -1);
        if (!beside) return;
        const QUuid id = eventAt(*beside).id;
        reveal(*beside);
        LagEventCard* card = cards_.row(id);
        if (!card) return;
        stops.clear();
        card->appendKeyStops(stops);
        if (!stops.empty()) (step > 0 ? stops.front() : stops.back())->setFocus(Qt::OtherFocusReason);
        return;
    }
}
