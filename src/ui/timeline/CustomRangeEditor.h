#pragma once
// The timeline's custom-range editor: a popup under the range menu with a start and an end date,
// cancel and apply. It owns the dates while it is open and hands the range back through applied();
// an invalid range (the end before the start) cannot be applied. Return applies, or presses the
// button that has the focus; Escape cancels. It closes when its window hides.

#include <QDateTime>
#include <QFrame>
#include <utility>

class QAbstractButton;
class QDateEdit;
class TextLabel;

class CustomRangeEditor : public QFrame {
    Q_OBJECT

public:
    // A popup of `window`, which must not be a widget a refresh deletes or reuses.
    explicit CustomRangeEditor(QWidget* window);

    // Shows the editor just below `anchor`, starting from `start`..`end`.
    void open(const QWidget& anchor, const QDateTime& start, const QDateTime& end);
    bool isOpen() const { return isVisible(); }
    void setRange(const QDateTime& start, const QDateTime& end);
    std::pair<QDateTime, QDateTime> range() const { return {start_, end_}; }
    bool isValid() const;
    // Emits applied() and closes; does nothing while the range is invalid.
    void apply();
    void cancel();
    // Closed, with both dates at now: as built afresh.
    void reset();
    // The texts and the date pickers' locale in the language shown.
    void retranslate();

signals:
    void applied(const QDateTime& start, const QDateTime& end);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QDateEdit* dateField(const QString& id, TextLabel*& title);
    void dateEdited(QDateTime& target, QDate date);
    void updateValidity();

    QDateTime start_;
    QDateTime end_;
    TextLabel* title_;
    TextLabel* startTitle_ = nullptr;
    TextLabel* endTitle_ = nullptr;
    QDateEdit* startEdit_;
    QDateEdit* endEdit_;
    TextLabel* invalid_;
    QAbstractButton* cancel_;
    QAbstractButton* apply_;
};
