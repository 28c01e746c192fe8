#pragma once
// The process table of the main window: a title row with the sort picker and the search field,
// and a card with the column header above a scrolling list of the pinned apps and the busiest app
// families. It filters the report it has while the user types, and updates its rows in place
// (process rows by root PID, pinned rows by their pinned name), so the scroll position and the
// hover survive a refresh. A row's context menu belongs to no row: it acts on the family or pinned
// app the row showed when it opened, whatever the row shows or whether it exists by the time an
// item is chosen. Sort, search and every row action are request signals.
//
// From the keyboard the list is one stop of the tab order: Tab enters it at the row it left while
// that row's app is listed (else at the first row), and the row keys move between rows and keep the
// row in view. A refresh that keeps the focused row's app keeps the focus on it, wherever it moves;
// one that drops it passes the focus straight to the row now in its place, and one that pins or
// unpins it to the app's new row. To assistive technology the list is a table of the column titles
// and the rows' cells.

#include "engine/HealthReport.h"
#include "metrics/ProcessTableLogic.h"
#include "ui/common/Buttons.h"
#include "ui/common/KeyedRowList.h"

#include <QHashFunctions>
#include <QStringList>
#include <QWidget>
#include <vector>

class AppListSkeletonView;
class TextLabel;
class QHBoxLayout;
class PinnedAppRow;
class ProcessRowBase;
class ProcessTableRowStack;
class ProcessRow;
class QLineEdit;
class QScrollArea;
class QVBoxLayout;
class SegmentedPicker;

// A clickable column title: primary colour and a chevron while its column is the sort.
class SortableHeader : public HoverButton {
    Q_OBJECT

public:
    SortableHeader(const QString& title, ProcessSortKey key, int width, QWidget* parent = nullptr);

    ProcessSortKey key() const { return key_; }
    bool current() const { return current_; }
    void setCurrent(bool current);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ProcessSortKey key_;
    bool current_ = false;
};

class ProcessTableSection : public QWidget {
    Q_OBJECT

public:
    explicit ProcessTableSection(QWidget* parent = nullptr);

    // What the view model publishes. Each applies at once.
    void setReport(const HealthReport& report);
    void setPinnedQueries(const QStringList& pinned);
    void setSort(ProcessSortKey sort);
    void setFilter(const QString& filter);
    // All of it in one pass (one relayout).
    void setState(const HealthReport& report, const QStringList& pinned, ProcessSortKey sort, const QString& filter);

    ProcessSortKey sort() const { return sort_; }
    const QString& filter() const { return filter_; }

    // What tests and the benchmark look at.
    std::vector<ProcessRow*> processRows() const;
    std::vector<PinnedAppRow*> pinnedRows() const;
    QLineEdit* searchField() const { return field_; }
    IconButton* pinButton() const { return pinButton_; }
    IconButton* clearButton() const { return clearButton_; }
    SegmentedPicker* sortPicker() const { return picker_; }
    SortableHeader* columnHeader(ProcessSortKey key) const;
    AppListSkeletonView* skeleton() const { return skeleton_; }
    TextLabel* notFound() const { return notFound_; }
    QScrollArea* scrollArea() const { return scroll_; }
    // The row Tab enters the list at.
    ProcessRowBase* currentRow() const;

    static constexpr int searchFieldWidth = 280;

    // The rows' context menus at `globalPos`, for the family or app as given.
    void showProcessMenu(const ZQProcessInfo& process, const QPoint& globalPos);
    void showPinnedMenu(const ZQWatchedAppInfo& app, const QPoint& globalPos);

public slots:
    // Return in the field, or the pin button.
    void pinFromFilter();

signals:
    void sortRequested(ProcessSortKey sort);
    void filterEdited(const QString& filter);
    void pinRequested(const QString& name);
    void unpinRequested(const QString& query);
    void activateProcessRequested(const ZQProcessInfo& process);
    void revealProcessRequested(const ZQProcessInfo& process);
    void activateWatchedAppRequested(const ZQWatchedAppInfo& app);
    void revealWatchedAppRequested(const ZQWatchedAppInfo& app);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* buildTitleRow();
    QWidget* buildCard();
    void chooseSort(ProcessSortKey sort);
    void apply();
    // A hidden row of the pool, or a new one.
    ProcessRow* newProcessRow();
    PinnedAppRow* newPinnedRow();
    // A new row's place in the tab order and its keys.
    void adoptRow(ProcessRowBase* row);
    // A row whose app left: kept hidden for the next family while the pool has room.
    void retireRow(ProcessRowBase* row);

    struct RowKey;
    // Where the focus of the focused row goes when its app left under another key: pinned or unpinned.
    std::optional<size_t> successor(const ProcessRowBase& left, const std::vector<RowKey>& keys) const;

    // A pinned app by its query, or a family by its root PID.
    struct RowKey {
        bool pinned = false;
        QString query;
        int64_t family = 0;
        bool operator==(const RowKey&) const = default;
        friend size_t qHash(const RowKey& key, size_t seed) { return qHashMulti(seed, key.pinned, key.query, key.family); }
    };

    HealthReport report_;
    QStringList pinned_;
    ProcessSortKey sort_ = ProcessSortKey::cpu;
    QString filter_;

    QWidget* title_ = nullptr;
    SegmentedPicker* picker_ = nullptr;
    QLineEdit* field_ = nullptr;
    IconButton* pinButton_ = nullptr;
    IconButton* clearButton_ = nullptr;
    std::vector<SortableHeader*> headers_;
    QHBoxLayout* headerRow_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    ProcessTableRowStack* stack_ = nullptr;
    AppListSkeletonView* skeleton_ = nullptr;
    QWidget* skeletonBox_ = nullptr;
    TextLabel* notFound_ = nullptr;
    KeyedRowList<RowKey, ProcessRowBase> rows_;  // the pinned apps, then the families
    std::vector<ProcessRow*> sparePool_;         // hidden rows kept for the next families
    std::vector<QWidget*> shown_;                // what the list shows now, placeholders included
    bool applying_ = false;
};
