#pragma once
// The rows of the main window's process table. A process row shows one app family: name and PID,
// CPU, memory, disk and network in fixed columns, and pin and reveal buttons; a click on the name
// or values brings the app to the front. Rows are updated in place, so the pointer's hover survives
// a new report; a row may leave the table or show another family at any report, so its context
// menu is opened by the table with what the row showed then. Every action is a request signal.

#include "metrics/ProcessTableLogic.h"
#include "metrics/SampleRecords.h"
#include "ui/common/Accessibility.h"
#include "ui/common/Buttons.h"
#include "ui/common/RowKeys.h"
#include "ui_style/DynamicColor.h"

#include <QWidget>
#include <optional>

class TextLabel;
class QHBoxLayout;

// What both kinds of row share: the columns, the hover, the action column's dimming, the click on
// the name and values, and the context menu. A row takes the focus from a click or from its table;
// its keys are the lists' row keys (keys()): Return and Space bring its app to the front, the menu
// key or Shift+F10 open its menu, and the moves are the table's to make. To assistive technology the
// row is a row of its table's cells: the row itself is the name's cell, which holds its buttons.
class ProcessRowBase : public QWidget, public Accessibility::AccessibleText {
    Q_OBJECT

public:
    bool hovered() const { return hovered_; }
    TextLabel* cpuCell() const { return cpu_; }
    TextLabel* memoryCell() const { return memory_; }
    TextLabel* diskCell() const { return disk_; }
    TextLabel* networkCell() const { return network_; }
    IconButton* firstButton() const { return first_; }
    IconButton* secondButton() const { return second_; }
    RowKeys* keys() const { return keys_; }
    virtual QColor backgroundColor() const = 0;
    // The name's cell: the texts beside the name.
    QString accessibleText() const override;
    // For a row taken out of the table to show another family later.
    void resetHover() { setHovered(false); }

    static constexpr qreal restingActionOpacity = 0.65;
    // A small icon-only button of the table, 22×20: the icon in the secondary text colour, the
    // primary one while the pointer is over it. A row sets its opacity.
    static IconButton* newActionButton(const QString& symbol, const QString& help, QWidget* parent);

    QSize sizeHint() const override;

signals:
    void focused();

protected:
    ProcessRowBase(const QString& firstSymbol, const QString& firstHelp, const QString& secondSymbol,
                   const QString& secondHelp, QWidget* parent);

    QHBoxLayout* nameCell() const { return nameCell_; }
    // Asks for the row's context menu at `globalPos`, with what the row shows now.
    virtual void requestContextMenu(const QPoint& globalPos) = 0;
    // Plain text, or no tooltip for an empty text; unchanged tips are not set again.
    static void setPlainTip(QWidget* widget, const QString& text);
    virtual bool canActivate() const { return true; }
    virtual void activate() = 0;
    void setHovered(bool hovered);

    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    bool inCells(const QPoint& point) const;

    QWidget* nameBox_;
    QHBoxLayout* nameCell_;
    TextLabel* cpu_;
    TextLabel* memory_;
    TextLabel* disk_;
    TextLabel* network_;
    QWidget* actions_;
    IconButton* first_;
    IconButton* second_;
    RowKeys* keys_;
    bool hovered_ = false;
    bool pressedInCells_ = false;
};

class ProcessRow : public ProcessRowBase {
    Q_OBJECT

public:
    explicit ProcessRow(QWidget* parent = nullptr);

    void setContent(const ZQProcessInfo& process, ProcessSortKey sort, bool striped);
    const ZQProcessInfo& process() const { return process_; }
    bool striped() const { return striped_; }
    TextLabel* nameLabel() const { return name_; }
    TextLabel* pidLabel() const { return pid_; }

    QColor backgroundColor() const override;

signals:
    void activateRequested(const ZQProcessInfo& process);
    void pinRequested(const QString& name);
    void revealRequested(const ZQProcessInfo& process);
    void contextMenuRequested(const ZQProcessInfo& process, const QPoint& globalPos);

protected:
    void activate() override { emit activateRequested(process_); }
    void requestContextMenu(const QPoint& globalPos) override { emit contextMenuRequested(process_, globalPos); }

private:
    ZQProcessInfo process_;
    std::optional<ProcessSortKey> sort_;  // none before the first content
    bool striped_ = false;
    TextLabel* name_;
    TextLabel* pid_;
};
