#pragma once
// Row widgets kept by key, for the lists a refresh redraws while the user points at them or works in
// them from the keyboard. Given the keys in their new order, a key that stays keeps its widget (and
// with it the hover and the focus), a new key gets one from the owner's factory, and the widget of a
// key that left is hidden and retired: deleted later by default, since it may be the row whose click
// led to the refresh. The focus stays with its key; when the focused key leaves, it goes where the
// list's options say. The arrows walk the rows' focusable widgets in the list's order.

#include <QApplication>
#include <QBoxLayout>
#include <QHash>
#include <QPointer>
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
    // current; a refresh that retires it makes the first row current.
    Row* current() const { return current_.data(); }
    void setCurrent(Row* row) {
        if (row == current_) return;
        if (current_) focusWidgetOf(current_.data())->setFocusPolicy(Qt::ClickFocus);
        current_ = row;
        if (row) focusWidgetOf(row)->setFocusPolicy(Qt::StrongFocus);
    }

    // Up, Down and their kin: the focus `step` widgets on from `from`, no further than either end.
    void step(QWidget* from, int step) const {
        std::vector<QWidget*> stops;
        for (Row* row : rows_) {
            if (options_.stepWidgets)
                options_.stepWidgets(row, stops);
            else
                stops.push_back(focusWidgetOf(row));
        }
        const auto at = std::find(stops.begin(), stops.end(), from);
        if (at == stops.end()) return;
        const auto index = std::clamp<std::ptrdiff_t>(std::distance(stops.begin(), at) + step, 0,
                                                      std::ptrdiff_t(stops.size()) - 1);
        stops[size_t(index)]->setFocus(Qt::OtherFocusReason);
    }

private:
    QWidget* focusWidgetOf(Row* row) const { return options_.focusWidget ? options_.focusWidget(row) : row; }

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
    QPointer<Row> current_;
};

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
    if (focusLeft && options_.lostFocus == LostFocus::nowhere) {
        if (QWidget* holder = QApplication::focusWidget()) holder->clearFocus();
    }
    for (Row* row : retiring) {
        row->hide();
        if (options_.retire)
            options_.retire(row);
        else
            row->deleteLater();
    }

    const bool changed = rows != rows_;
    const std::vector<Row*> before = std::exchange(rows_, std::move(rows));
    keys_ = keys;
    index_ = std::move(index);
    place(before);

    if (options_.tabStops == TabStops::eachRow && changed) {
        for (size_t i = 1; i < rows_.size(); ++i) QWidget::setTabOrder(focusWidgetOf(rows_[i - 1]), focusWidgetOf(rows_[i]));
    }
    if (options_.tabStops == TabStops::oneForList &&
        (!current_ || std::find(rows_.begin(), rows_.end(), current_.data()) == rows_.end())) {
        setCurrent(rows_.empty() ? nullptr : rows_.front());
    }
    // Hiding the row may have moved the focus on to another row already.
    if (focusLeft && options_.lostFocus == LostFocus::samePlace) {
        if (rows_.empty()) {
            if (options_.focusWhenEmpty) options_.focusWhenEmpty();
        } else if (!indexHolding(QApplication::focusWidget())) {
            focusWidgetOf(rows_[std::min(*focusedAt, rows_.size() - 1)])->setFocus(Qt::OtherFocusReason);
        }
    }
}
