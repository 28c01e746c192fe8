#pragma once
// One app of the popover's list: a wide button with the name, a short bar and the value that brings
// the app to the front, and a small button that opens it in the main window. The row highlights
// while the pointer is over it. Updated in place, so the pointer's hover survives a new report.
// A refresh may remove the row at any moment, so its context menu is opened by the popover.
// The wide button takes the focus from Tab, and its keys are the lists' row keys (keys()): Return
// and Space bring the app forward, the menu key or Shift+F10 open the row's menu, and the moves
// are the list's to make. To assistive technology the row is a row of the list's table: the wide
// button is the name's cell, holding the inspect button, and the value has a cell of its own.

#include "metrics/SampleRecords.h"

#include <QWidget>

class IconButton;
class RowKeys;
class UsageBar;
class QAbstractButton;

class PopoverProcessRow : public QWidget {
    Q_OBJECT

public:
    explicit PopoverProcessRow(QWidget* parent = nullptr);

    void setContent(const ZQProcessInfo& process, const QString& valueText, double fraction);

    const ZQProcessInfo& process() const { return process_; }
    const QString& valueText() const { return valueText_; }
    double fraction() const;
    bool hovered() const { return hovered_; }
    QAbstractButton* activateButton() const { return activate_; }
    IconButton* inspectButton() const { return inspect_; }
    QWidget* valueCell() const { return valueCell_; }
    RowKeys* keys() const { return keys_; }

    static constexpr int barWidth = 38;
    static constexpr int valueWidth = 62;

signals:
    void activateRequested(const ZQProcessInfo& process);
    void inspectRequested(const ZQProcessInfo& process);
    // A right click (or the menu key): the app the row shows now and where the menu goes.
    void contextMenuRequested(const ZQProcessInfo& process, const QPoint& globalPos);

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void setHovered(bool hovered);

    ZQProcessInfo process_;
    QString valueText_;
    QAbstractButton* activate_;
    QWidget* valueCell_;
    RowKeys* keys_;
    UsageBar* bar_;
    IconButton* inspect_;
    bool hovered_ = false;
};
