#pragma once
// The widget kit the popover, the main window and the timeline share (its text label is in
// TextLabel.h): symbols in palette colours, hairline dividers, segmented pickers, and the safe forms
// of outside text in tooltips and menus. Fonts and colours come from ui_style.

#include "ui_style/AppFont.h"
#include "ui_style/DynamicColor.h"
#include "ui_style/MenuChoice.h"
#include "ui_style/SymbolIcons.h"

#include <QAbstractButton>
#include <QFont>
#include <QStringList>
#include <QWidget>
#include <optional>
#include <vector>

namespace UiText {

// A tooltip that shows `text` exactly as written, even when it looks like markup.
QString plainToolTip(const QString& text);

// A menu title with every "&" shown as itself rather than taken for a keyboard accelerator.
using MenuChoice::menuText;

}  // namespace UiText

// A symbol drawn `pixels` high in a palette colour resolved at each paint, filling its square.
class SymbolView : public QWidget {
    Q_OBJECT

public:
    SymbolView(QString name, int pixels, DynamicColor color, QWidget* parent = nullptr);

    void setSymbol(const QString& name, const DynamicColor& color);
    const QString& name() const { return name_; }
    const DynamicColor& color() const { return color_; }
    void setWeight(SymbolIcons::Weight weight);

    QSize sizeHint() const override { return {pixels_, pixels_}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString name_;
    int pixels_;
    DynamicColor color_;
    SymbolIcons::Weight weight_ = SymbolIcons::Weight::regular;
};

// A 1-pixel hairline across its whole width.
class Divider : public QWidget {
    Q_OBJECT

public:
    explicit Divider(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A row of segments of which at most one is selected. A click asks for a segment (segmentChosen);
// the picker shows what its owner then sets, so a choice the model refuses never shows.
class SegmentedPicker : public QWidget {
    Q_OBJECT

public:
    enum class Size { mini, small };

    SegmentedPicker(const QStringList& labels, Size size, QWidget* parent = nullptr);

    std::optional<int> selectedIndex() const { return selected_; }
    void setSelectedIndex(std::optional<int> index);
    int count() const { return int(segments_.size()); }
    QAbstractButton* segment(int index) const;

signals:
    void segmentChosen(int index);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void sync();

    std::vector<QAbstractButton*> segments_;
    std::optional<int> selected_;
};
