#pragma once
// Row widgets kept by key, for the lists a refresh redraws while the user points at them or works in
// them from the keyboard. Given the keys in their new order, a key that stays keeps its widget (and
// with it the hover and the focus), a new key gets one from the owner's factory, and the widget of a
// key that left is hidden and retired: deleted later by default, since it may be the row whose click
// led to the refresh. The focus stays with its key; when the focused key leaves, it goes where the
// list's options say, straight from the row that had it: no other widget holds it in between. The
// row keys (RowKeys) walk the rows' focusable widgets in the list's order.

#include "ui/common/Accessibility.h"
#include "ui/common/RowKeys.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QBoxLayout>
#include <QHash>
#include <QPointer>
#include <QScrollArea>
#include <QWidget>
#include <algorithm>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

template <typename Key, typename Row>
class KeyedRowList {
public:
    // How Tab reaches the rows.
    enum class TabStops {
        asMade,      // as the rows' own focus policies and the order they were made in say
        eachRow,     // every row, chained in the list's order
        oneForList,  // only the current row: the list is one stop and the arrows move inside it
    };
    // Where the focus goes when the focused row's key leaves.
    enum class LostFocus {
        nowhere,    // as if the row had been deleted
        samePlace,  // to the row now standing where it stood (the last one when the list got shorter)
    };

    struct Options {
        TabStops tabStops = TabStops::asMade;
        LostFocus lostFocus = LostFocus::samePlace;
        // The widget that takes a row's focus: the row itself when unset.
        std::function<QWidget*(Row*)> focusWidget;
        // The widgets of a row the arrows step through, top to bottom: its focus widget when unset.
        std::function<void(Row*, std::vector<QWidget*>&)> stepWidgets;
        // For samePlace, when the list is left empty: the focus stays where hiding the row put it when unset.
        std::function<void()> focusWhenEmpty;
        // For samePlace: where in `keys` the focus of the row `left` goes when its item went on under
        // another key (an app that was pinned); none for the same place.
        std::function<std::optional<size_t>(const Row& left, const std::vector<Key>& keys)> successor;
        // What becomes of a hidden row whose key left: deleted later when unset.
        std::function<void(Row*)> retire;
        // Keys whose rows pass to one another: the row of such a key that left shows such a key that
        // came, where it stands, rather than one row being hidden and another shown. A row `keepsRow`
        // holds (the one under the pointer, say) retires instead, and so does the focused one.
        std::function<bool(const Key&)> sharesRows;
        std::function<bool(const Row&)> keepsRow;
    };

    KeyedRowList() = default;
    KeyedRowList(const KeyedRowList&) = delete;
    KeyedRowList& operator=(const KeyedRowList&) = delete;

    // Set before the first update.
    Options& options() { return options_; }

    // The rows stand first in `layout`, in order. Without a layout, each update's `place` puts them.
    void setLayout(QBoxLayout* layout) { layout_ = layout; }

    // Shows `keys` in this order. `make(key, index)` returns a new row for a key without one;
    // `fill(row, index)` gives every row its content before the rows are placed.
    template <typename Make, typename Fill>
    void update(const std::vector<Key>& keys, Make&& make, Fill&& fill) {
        update(keys, make, fill, [this](const std::vector<Row*>& before) { placeInLayout(before); });
    }
    // As above, with `place(before)` putting rows() where they go in place of the layout.
    template <typename Make, typename Fill, typename Place>
    void update(const std::vector<Key>& keys, Make&& make, Fill&& fill, Place&& place);

    // Hides and retires every row.
    void clear() {
        update({}, [](const Key&, size_t) -> Row* { return nullptr; }, [](Row*, size_t) {});
    }

    const std::vector<Row*>& rows() const { return rows_; }
    const std::vector<Key>& keys() const { return keys_; }
    size_t size() const { return rows_.size(); }
    Row* row(const Key& key) const {
        const auto at = index_.constFind(key);
        return at == index_.cend() ? nullptr : rows_[*at];
    }

    // With one stop for the list: the row Tab enters it at. The owner makes the row a focus takes
    // current; it stays with its key across refreshes. Until then, and once that key leaves, the
    // first row is current, whichever it is.
    Row* current() const {
        if (Row* chosen = currentKey_ ? row(*currentKey_) : nullptr) return chosen;
        return rows_.empty() ? nullptr : rows_.front();
    }
    void setCurrent(Row* row) {
        const auto at = std::find(rows_.begin(), rows_.end(), row);
        if (at == rows_.end()) return;
        currentKey_ = keys_[size_t(at - rows_.begin())];
        if (options_.tabStops == TabStops::oneForList) giveTabStop(row);
    }

    // The focus from `from`, one of the rows' stops, to the stop `move` names, no further than
    // either end. A page is the height of the scroll area the list stands in, or of its window.
    void move(QWidget* from, RowKeys::Move move) const;

private:
    QWidget* focusWidgetOf(Row* row) const { return options_.focusWidget ? options_.focusWidget(row) : row; }

    // The one row Tab stops at, with one stop for the list.
    void giveTabStop(Row* row) {
        if (row == tabStop_) return;
        if (tabStop_) focusWidgetOf(tabStop_.data())->setFocusPolicy(Qt::ClickFocus);
        tabStop_ = row;
        if (row) focusWidgetOf(row)->setFocusPolicy(Qt::StrongFocus);
    }

    std::vector<QWidget*> stops() const {
        std::vector<QWidget*> out;
        for (Row* row : rows_) {
            if (options_.stepWidgets)
                options_.stepWidgets(row, out);
            else
                out.push_back(focusWidgetOf(row));
        }
        return out;
    }

    // The row that has the focus or holds the widget that has it.
    std::optional<size_t> indexHolding(const QWidget* widget) const {
        for (; widget; widget = widget->parentWidget()) {
            const auto at = std::find(rows_.begin(), rows_.end(), widget);
            if (at != rows_.end()) return size_t(at - rows_.begin());
            if (widget->isWindow()) break;
        }
        return std::nullopt;
    }

    // Only the rows from the first one that moved are taken out and put back.
    void placeInLayout(const std::vector<Row*>& before) {
        if (!layout_) return;
        const auto [kept, unused] = std::mismatch(before.begin(), before.end(), rows_.begin(), rows_.end());
        const int same = int(kept - before.begin());
        for (int i = same; i < int(before.size()); ++i) delete layout_->takeAt(same);
        for (int i = same; i < int(rows_.size()); ++i) layout_->insertWidget(i, rows_[size_t(i)]);
    }

    Options options_;
    QBoxLayout* layout_ = nullptr;
    std::vector<Key> keys_;
    std::vector<Row*> rows_;
    QHash<Key, size_t> index_;  // a key's place in keys_
    std::optional<Key> currentKey_;
    QPointer<Row> tabStop_;
};

template <typename Key, typename Row>
void KeyedRowList<Key, Row>::move(QWidget* from, RowKeys::Move move) const {
    using Move = RowKeys::Move;
    const std::vector<QWidget*> all = stops();
    const auto at = std::find(all.begin(), all.end(), from);
    if (at == all.end()) return;
    const auto here = size_t(at - all.begin());
    size_t to = here;
    switch (move) {
    case Move::previous: to = here == 0 ? 0 : here - 1; break;
    case Move::next: to = std::min(here + 1, all.size() - 1); break;
    case Move::first: to = 0; break;
    case Move::last: to = all.size() - 1; break;
    case Move::pageUp:
    case Move::pageDown: {
        // The furthest stop within a page of this one, and at least the next.
        QWidget* window = from->window();
        int page = window->height();
        for (QWidget* w = from->parentWidget(); w; w = w->parentWidget()) {
            if (auto* area = qobject_cast<QAbstractScrollArea*>(w)) {
                page = area->viewport()->height();
                break;
            }
        }
        const int top = from->mapTo(window, QPoint(0, 0)).y();
        const auto within = [&](size_t i) { return std::abs(all[i]->mapTo(window, QPoint(0, 0)).y() - top) <= page; };
        if (move == Move::pageDown) {
            to = std::min(here + 1, all.size() - 1);
            while (to + 1 < all.size() && within(to + 1)) ++to;
        } else {
            to = here == 0 ? 0 : here - 1;
            while (to > 0 && within(to - 1)) --to;
        }
        break;
    }
    }
    QWidget* target = all[to];
    target->setFocus(Qt::OtherFocusReason);
    for (QWidget* w = target->parentWidget(); w; w = w->parentWidget()) {
        if (auto* area = qobject_cast<QScrollArea*>(w)) {
            area->ensureWidgetVisible(target, 0, 0);
            break;
        }
    }
}

template <typename Key, typename Row>
template <typename Make, typename Fill, typename Place>
void KeyedRowList<Key, Row>::update(const std::vector<Key>& keys, Make&& make, Fill&& fill, Place&& place) {
    const std::optional<size_t> focusedAt = indexHolding(QApplication::focusWidget());
    Row* const focused = focusedAt ? rows_[*focusedAt] : nullptr;

    QHash<Key, size_t> index;
    index.reserve(qsizetype(keys.size()));
    for (size_t i = keys.size(); i-- > 0;) index.insert(keys[i], i);  // a repeated key stands where it first does
    std::vector<Row*> rows(keys.size(), nullptr);
    std::vector<Row*> passing;
    std::vector<Row*> retiring;
    for (size_t j = 0; j < rows_.size(); ++j) {
        Row* row = rows_[j];
        const auto stays = index.constFind(keys_[j]);
        if (stays != index.cend() && !rows[*stays]) {
            rows[*stays] = row;
        } else if (stays == index.cend() && row != focused && options_.sharesRows && options_.sharesRows(keys_[j]) &&
                   !(options_.keepsRow && options_.keepsRow(*row))) {
            passing.push_back(row);
        } else {
            retiring.push_back(row);
        }
    }
    size_t passed = 0;
    for (size_t i = 0; i < keys.size(); ++i) {
        if (!rows[i]) {
            rows[i] = passed < passing.size() && options_.sharesRows(keys[i]) ? passing[passed++] : make(keys[i], i);
        }
        fill(rows[i], i);
    }
    retiring.insert(retiring.end(), passing.begin() + std::ptrdiff_t(passed), passing.end());

    const bool focusLeft = focused && std::find(retiring.begin(), retiring.end(), focused) != retiring.end();
    const bool changed = rows != rows_;
    keys_ = keys;
    const std::vector<Row*> before = std::exchange(rows_, std::move(rows));
    index_ = std::move(index);

    if (focusLeft && options_.lostFocus == LostFocus::nowhere) {
        if (QWidget* holder = QApplication::focusWidget()) holder->clearFocus();
    }
    // The row that takes over the focus has it before the one that had it hides, so no other
    // widget of the window holds it in between.
    if (focusLeft && options_.lostFocus == LostFocus::samePlace) {
        std::optional<size_t> to;
        if (options_.successor) to = options_.successor(*focused, keys_);
        if (!to && !rows_.empty()) to = std::min(*focusedAt, rows_.size() - 1);
        if (to && *to < rows_.size()) {
            Row* heir = rows_[*to];
            if (heir->isHidden()) heir->show();
            focusWidgetOf(heir)->setFocus(Qt::OtherFocusReason);
        } else if (options_.focusWhenEmpty) {
            options_.focusWhenEmpty();
        }
    }
    for (Row* row : retiring) {
        row->hide();
        if (options_.retire)
            options_.retire(row);
        else
            row->deleteLater();
    }
    // A menu open over the list keeps the keys, whichever row now holds the window's focus.
    if (focusLeft) Accessibility::tellMenuFocus();
    place(before);

    if (options_.tabStops == TabStops::eachRow && changed) {
        for (size_t i = 1; i < rows_.size(); ++i) QWidget::setTabOrder(focusWidgetOf(rows_[i - 1]), focusWidgetOf(rows_[i]));
    }
    if (options_.tabStops == TabStops::oneForList) {
        if (currentKey_ && !index_.contains(*currentKey_)) currentKey_.reset();
        // The current key's widget may be another than before: the row of a key that left passes on.
        giveTabStop(current());
    }
}
