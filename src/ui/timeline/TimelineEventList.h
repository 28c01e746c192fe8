#pragma once
// The timeline's events as cards, newest first. However many events the range holds, only the cards
// on and near the screen exist; every other event is a height and a place. A card's height is
// measured once it is built (again only when its width, language or content changes) and estimated
// from built cards with as many culprit rows until then. A card keeps its identity while its event
// stays listed and near the screen; the card holding the focus, its neighbours with apps and the one
// being scrolled to stay built wherever they stand. The cards are placed, not laid out: scrolling
// moves them and a card's new height moves only those below it.

#include "lag/LagEvent.h"
#include "ui/common/KeyedRowList.h"
#include "ui/timeline/TimelineRows.h"

#include <QAbstractScrollArea>
#include <QHash>
#include <QPointer>
#include <QUuid>
#include <array>
#include <functional>
#include <optional>
#include <vector>

class QPropertyAnimation;

class TimelineEventList : public QAbstractScrollArea {
    Q_OBJECT

public:
    // Between two cards.
    static constexpr int gap = 10;

    explicit TimelineEventList(QWidget* parent = nullptr);
    ~TimelineEventList() override;

    // Connects a card's signals, once, when it is made.
    void setWiring(std::function<void(LagEventCard*)> wire) { wire_ = std::move(wire); }
    // The range's events in time order, shown newest first, and the one selected. `events` must
    // stay as it is until the next call. When the list is scrolled, the card at its top stays there.
    void setEvents(const std::vector<LagEvent>& events, const std::optional<QUuid>& selected);
    void setSelected(const std::optional<QUuid>& id);
    // Every card is made afresh, in the language now in force.
    void remakeCards();
    // Scrolls with the selection's spring until the card of `id` stands at the top (or the list
    // ends); the card is built at once.
    void scrollTo(const QUuid& id);
    void stopScrolling();
    // Up (-1) or Down (+1) from a card or an app's row: the next of them in the list, wherever it
    // stands.
    void step(QWidget* row, int step);
    // A row key's move from a card or an app's row: a step, a screenful, or to the list's first card
    // or its last card.
    void move(QWidget* row, RowKeys::Move move);

    LagEventCard* card(const QUuid& id) const { return cards_.row(id); }
    // The cards built, top to bottom.
    const std::vector<LagEventCard*>& cards() const { return cards_.rows(); }
    // From the list's top to its end, cards built or not.
    int contentHeight() const;

protected:
    void scrollContentsBy(int dx, int dy) override;
    void resizeEvent(QResizeEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    // A card that stays where it stands on screen while heights above it change.
    struct Anchor {
        size_t index;
        int offset;  // the scroll offset below the card's top
    };

    size_t count() const { return events_ ? events_->size() : 0; }
    // Newest first.
    const LagEvent& eventAt(size_t index) const { return (*events_)[events_->size() - 1 - index]; }
    std::optional<size_t> indexOf(const QUuid& id) const;
    std::optional<Anchor> anchor() const;
    int cardWidth() const;
    int estimate(const LagEvent& event) const;
    void estimateAll();
    void setHeight(size_t index, int height);
    // The event beside `index` in direction `step`, if any.
    std::optional<size_t> next(size_t index, int step) const;
    // Builds, measures and places the cards for where the list stands; `at` stays where it is.
    void relayout(std::optional<Anchor> at);
    void relayout() { relayout(anchor()); }
    bool placeOnce(const std::optional<Anchor>& at);
    std::vector<size_t> wanted() const;
    void chainTabStops();
    void reveal(size_t index);
    void ensureVisible(QWidget* widget);

    std::function<void(LagEventCard*)> wire_;
    const std::vector<LagEvent>* events_ = nullptr;
    std::optional<QUuid> selected_;
    // Per event, newest first: its height, and its top (one more: the end, past a last gap).
    std::vector<int> heights_;
    std::vector<int> tops_;
    // Heights of the cards built at `measuredWidth_`, kept while their events stay.
    QHash<QUuid, int> measured_;
    int measuredWidth_ = -1;
    // A card's height by its culprit rows and how many of them count processes, from the first
    // such card measured at this width; 0 until then.
    std::array<std::array<int, 4>, 4> learned_{};
    KeyedRowList<QUuid, LagEventCard> cards_;
    std::vector<size_t> builtAt_;  // the events of cards(), in their order
    std::optional<QUuid> target_;  // being scrolled to
    QPointer<QPropertyAnimation> scrolling_;
    QMetaObject::Connection focusFollower_;
    bool placing_ = false;
    bool again_ = false;
};
