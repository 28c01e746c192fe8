#pragma once
// The lag timeline window's content: the header with the range menu and count badge, the range's
// dates, the chart card, the legend, the query's status rows, the events with their export button,
// and the status line. It shows the view model's timeline fields (display()) and sends every choice
// back through LagTimelineActions; its own state is only the selected event and the custom-range
// editor. A change of the language shown starts that state afresh, as a window built anew would,
// and asks again for the range. Escape and Ctrl+W close the window.
//
// New answers arrive while the user works in the window: the open range menu is not rebuilt until it
// closes, and a culprit's menu belongs to the window and acts on the culprit it was opened for, even
// when the answer removes or rebuilds its card.

#include "localization/AppLanguage.h"
#include "ui/timeline/LagTimelineModel.h"
#include "ui/timeline/TimelineRows.h"

#include <QUuid>
#include <QWidget>
#include <optional>

class CustomRangeEditor;
class LanguageController;
class LagTimelineChart;
class TextLabel;
class TimelineEventList;
class QAbstractButton;
class QToolButton;
class QVBoxLayout;

class LagTimelineWindow : public QWidget {
    Q_OBJECT

public:
    // Over the shared language controller.
    explicit LagTimelineWindow(LagTimelineActions& actions, QWidget* parent = nullptr);
    // `language` must outlive the window.
    LagTimelineWindow(LagTimelineActions& actions, LanguageController& language, QWidget* parent = nullptr);
    ~LagTimelineWindow() override;

    // The view model's timeline fields, each time one of them changes.
    void display(const LagTimelineState& state);
    const LagTimelineState& state() const { return state_; }

    // Clears the selected event and asks for the range.
    void choose(const TimelineRangeSelection& selection);
    // The range menu's item for `preset`: custom opens the range editor instead of asking.
    void chooseFromMenu(TimelineRangePreset preset);
    void selectEvent(const QUuid& id);
    std::optional<QUuid> selectedEventID() const { return selectedEventID_; }
    // A culprit's menu at `globalPos`: switch to it, inspect it, show it in the file manager.
    void showCulpritMenu(const LagCulprit& culprit, LagEventCategory category, const QPoint& globalPos);

    // For tests and pictures.
    CustomRangeEditor& customRangeEditor() const { return *customEditor_; }
    LagTimelineChart* chart() const { return chart_; }
    const LagEventCard* card(const QUuid& id) const;
    // The cards built, those on and near the screen, top to bottom.
    std::vector<const LagEventCard*> cards() const;
    QString countText() const;
    LagTimeline::BadgeTone countTone() const;
    QWidget* row(const QString& objectName) const;
    int scrollOffset() const;

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // The constructor's parts, top to bottom.
    void buildHeader(QVBoxLayout* content);
    void buildRangeAndChart(QVBoxLayout* content);
    void buildStatusRows(QVBoxLayout* content);
    void buildEventList(QVBoxLayout* content);
    void render();
    void renderEvents();
    void rebuildRangeMenu();
    void wire(LagEventCard* card);
    void languageChanged();
    void runCulpritAction(const LagCulprit& culprit, LagEventCategory category, CulpritProcessRow::Action action);

    LagTimelineActions& actions_;
    LanguageController& language_;
    AppLanguage builtFor_;
    LagTimelineState state_;
    std::optional<QUuid> selectedEventID_;

    TextLabel* title_;
    QToolButton* rangeMenu_;
    class CountBadge* badge_;
    TextLabel* rangeDates_;
    TextLabel* firstRecorded_;
    LagTimelineChart* chart_;
    TimelineLegend* legend_;
    TextLabel* dayHint_;
    QWidget* loadingRow_;
    TextLabel* loadingText_;
    QWidget* loadErrorRow_;
    TextLabel* loadErrorText_;
    QAbstractButton* retry_;
    TextLabel* storageError_;
    TextLabel* eventsTitle_;
    QAbstractButton* export_;
    class TimelineEmptyState* emptyState_;
    TimelineEventList* list_;
    bool cardsStale_ = false;  // in the language shown before
    QWidget* filler_;
    TextLabel* status_;

    CustomRangeEditor* customEditor_;
};
