#pragma once
// The pieces of the lag timeline's list: a culprit's row with its actions, an event's card with up to
// three culprits, and the legend under the chart.

#include "lag/LagEvent.h"
#include "lag/TimelineRange.h"
#include "ui/common/Buttons.h"
#include "ui/common/RowKeys.h"
#include "ui_style/DynamicColor.h"

#include <QWidget>
#include <functional>
#include <vector>

class QHBoxLayout;
class QVBoxLayout;

// One app family blamed for an event: icon, name and process count, a memory bar against the event's
// largest culprit, CPU and memory. An app's row selects its event on a click and offers switching to
// it, inspecting it in the main window and showing it in the file manager; a bare process gets a blank
// of the buttons' width so the columns line up. An app's row takes keyboard focus and has the lists'
// row keys: Space or Return select the event, the menu key or Shift+F10 open its context menu (which
// the window opens, since a new answer may remove the row while the menu is open), and the moves are
// the list's to make (moveRequested). To assistive technology a card's culprits are a table: the row
// is the name's cell and holds the buttons; CPU and memory have cells of their own.
class CulpritProcessRow : public QWidget {
    Q_OBJECT

public:
    enum class Action { select, activate, inspect, reveal };

    CulpritProcessRow(const LagCulprit& culprit, uint64_t maxMemoryBytes, QWidget* parent = nullptr);

    // An app's commands, in the order of its buttons and of its context menu, and their titles.
    static constexpr Action commands[] = {Action::activate, Action::inspect, Action::reveal};
    static QString actionTitle(Action action);

    const LagCulprit& culprit() const { return culprit_; }
    double memoryFraction() const;
    bool isEmphasized() const;
    // The action buttons; empty for a process that is not an app.
    const std::vector<IconButton*>& buttons() const { return buttons_; }
    QString cpuText() const;
    QString processCountText() const;
    QWidget* cpuCell() const { return cpu_; }
    QWidget* memoryCell() const { return memory_; }

signals:
    void triggered(CulpritProcessRow::Action action);
    // A right click or the menu key on an app's row.
    void contextMenuRequested(const QPoint& globalPos);
    // A row key's move on an app's row.
    void moveRequested(RowKeys::Move move);

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setHovered(bool hovered);
    void emphasisChanged();

    LagCulprit culprit_;
    uint64_t maxMemoryBytes_;
    bool hovered_ = false;
    std::vector<IconButton*> buttons_;
    class CulpritMemoryBar* bar_;
    QWidget* cpu_;
    QWidget* memory_;
};

// One event's card: a dot in the event's colour, time and headline, the "located" badge when
// selected, and up to three culprit rows. The card is a stop of the list's keys of its own, before
// its apps' rows: Return and Space select its event, as a click does.
class LagEventCard : public QWidget {
    Q_OBJECT

public:
    explicit LagEventCard(const LagEvent& event, QWidget* parent = nullptr);

    const QUuid& id() const { return event_.id; }
    const LagEvent& event() const { return event_; }
    // Replaces the shown event (same id, newer data) without rebuilding the card when nothing changed.
    void setEvent(const LagEvent& event);
    void setSelected(bool selected);
    bool isSelected() const { return selected_; }
    int culpritRowCount() const;
    // The rows of its culprits that are apps, top to bottom.
    void appendAppRows(std::vector<QWidget*>& rows) const;
    // Where the arrows stop in the card: the card, then its apps' rows.
    void appendKeyStops(std::vector<QWidget*>& stops) const;
    // Where Tab stops in the card, in order: the card, then each app's row and its buttons.
    void appendTabStops(std::vector<QWidget*>& stops) const;
    QString timeText() const;

signals:
    void selectRequested(const QUuid& id);
    void culpritAction(const LagCulprit& culprit, LagEventCategory category, CulpritProcessRow::Action action);
    // A culprit row's context menu, for the culprit and the event's category as they are now.
    void culpritMenuRequested(const LagCulprit& culprit, LagEventCategory category, const QPoint& globalPos);
    // A row key's move on the app's row `row`.
    void moveRequested(QWidget* row, RowKeys::Move move);

protected:
    using QWidget::event;  // event() above names the lag event; QWidget's event(QEvent*) stays
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void rebuild();
    void describe();

    LagEvent event_;
    bool selected_ = false;
    class TextLabel* time_;
    class TextLabel* headline_;
    class LocatedBadge* badge_;
    QWidget* culpritTable_;
    QVBoxLayout* culprits_;
};

// The swatches under the chart; the CPU peak one only for hours and days.
class TimelineLegend : public QWidget {
    Q_OBJECT

public:
    enum class SwatchShape { line, band, marker };
    struct Swatch {
        DynamicColor color;
        SwatchShape shape;
        QString title;
    };

    explicit TimelineLegend(QWidget* parent = nullptr);
    void setResolution(TimelineResolution resolution);
    static std::vector<Swatch> swatches(TimelineResolution resolution);
    const std::vector<Swatch>& shown() const { return swatches_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<Swatch> swatches_;
};
