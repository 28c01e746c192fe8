#pragma once
// The widget kit the popover, the main window and the timeline share: plain-text labels in palette
// colours, hairline dividers, segmented pickers, and the safe forms of outside text in tooltips and
// menus. Fonts and colours come from ui_style.

#include "ui_style/AppFont.h"
#include "ui_style/DynamicColor.h"

#include <QAbstractButton>
#include <QFont>
#include <QLabel>
#include <QStringList>
#include <QWidget>
#include <optional>
#include <vector>

namespace UiText {

// A tooltip that shows `text` exactly as written, even when it looks like markup.
QString plainToolTip(const QString& text);

// A menu title with every "&" shown as itself rather than taken for a keyboard accelerator.
QString menuText(QString text);

}  // namespace UiText

// A label that shows plain text only, in a palette colour that follows the appearance. With an
// elide mode it stays on one line and shortens the text to the width it gets.
class TextLabel : public QLabel {
    Q_OBJECT

public:
    TextLabel(const DynamicColor& color, const QFont& font, QWidget* parent = nullptr);

    void setColor(const DynamicColor& color);
    const DynamicColor& color() const { return color_; }
    void setElideMode(Qt::TextElideMode mode);
    // Sets the text only when it differs, so an unchanged report causes no relayout.
    void setTextIfChanged(const QString& text);
    // The text as drawn now (elided or whole).
    QString shownText() const;

    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    void applyColor();

    DynamicColor color_;
    Qt::TextElideMode elide_ = Qt::ElideNone;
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
