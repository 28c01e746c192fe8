#pragma once
// The pieces the dashboard's metric cards are made of: the card frame, a heading with a large value,
// the lines that shrink a little before they cut, the detail block naming an app, the
// sparkline of a short history, and the generic metric card. Every text they get is already in the
// user's language and is shown as plain text.

#include "metrics/MetricLevel.h"
#include "ui/common/Accessibility.h"
#include "ui_style/DynamicColor.h"

#include <QFont>
#include <QPolygonF>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <optional>
#include <vector>

class QVBoxLayout;
class TextLabel;
class UsageBar;

// A labelled name with an optional short figure under it.
struct CardDetail {
    QString label;
    QString name;                 // unfitted
    std::optional<QString> note;  // an absent note differs from an empty one

    bool operator==(const CardDetail&) const = default;
};

// What a metric card shows.
struct MetricCardModel {
    QString title;
    QString value;
    MetricLevel level = MetricLevel::normal;
    double fraction = 0;          // nominally 0...1
    std::vector<double> history;  // oldest first, nominally 0...1; drawn from two values on
    QStringList lines;
    std::optional<CardDetail> detail;
    QString help;
    QString id;

    bool operator==(const MetricCardModel&) const = default;
};

namespace CardStyle {

inline constexpr int padding = 12;
inline constexpr qreal cornerRadius = 10;
// Room under the card for its shadow.
inline constexpr int shadowRoom = 3;
inline constexpr int detailUnitsPerLine = 21;

// The application font at a pixel size; `monospace` puts a fixed-pitch family first (for digits).
QFont font(int pixelSize, QFont::Weight weight = QFont::Normal, bool monospace = false);

// A line of a card: too wide, it shrinks down to `minimumScale` of its font, then is cut at the tail.
TextLabel* line(const DynamicColor& color, const QFont& font, qreal minimumScale, QWidget* parent);

// A line of a card that goes on to a second where the card is too narrow for it (longer words,
// wider scripts, five cards in a row): between its parts where it has parts (" · "), and never
// between a number and its unit, shown through unitsWithNumbers(); past two lines it is cut at the
// tail. As wide as the card: new digits ask the window for no new layout.
TextLabel* wrappedLine(const DynamicColor& color, const QFont& font, QWidget* parent);

// `line` with a no-break space between each number and the unit or percent sign after it.
QString unitsWithNumbers(const QString& line);

// Whether `area` lies where a tile of that corner radius is flat colour: away from its corners and
// its outline. Most repaints are a figure inside a card, and a card paints them as plain fills.
bool insideFlat(const QRectF& tile, qreal radius, const QRect& area);

}  // namespace CardStyle

// The shared card look: a rounded tile in the card colour with a hairline border and a faint shadow.
// Content margins are the card's padding (plus the shadow's room at the bottom).
class CardFrame : public QWidget {
    Q_OBJECT

public:
    explicit CardFrame(QWidget* parent = nullptr, int horizontalPadding = CardStyle::padding,
                       int verticalPadding = CardStyle::padding);

    // The tile's rectangle inside the widget.
    QRectF tileRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A title at the left and a large value at the right, on one baseline. The value shrinks down to
// `valueMinimumScale` to leave the title room; where the two still do not fit, the value goes under
// the title, at the right. Only then is either cut.
class CardHeading : public QWidget, public Accessibility::AccessibleText {
    Q_OBJECT

public:
    CardHeading(const QFont& valueFont, qreal valueMinimumScale, QWidget* parent = nullptr);

    void set(const QString& title, const QString& value, const DynamicColor& valueColor);
    const QString& title() const { return title_; }
    const QString& value() const { return value_; }
    const DynamicColor& valueColor() const { return valueColor_; }
    // The title and the value as drawn at the width it has now: shrunk or cut where room runs out.
    QString shownTitle() const;
    QString shownValue() const;
    QString accessibleText() const override;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    static constexpr int titleGap = 8;
    static constexpr int stackGap = 2;
    // Whether at `width` the value goes under the title.
    bool stacks(int width) const;

    struct Fitted {
        bool stacked = false;
        QFont valueFont;
        QString value;
        qreal valueWidth = 0;
        QString title;
    };
    Fitted fitted() const;

    QFont titleFont_;
    QFont valueFont_;
    qreal valueMinimumScale_;
    QString title_;
    QString value_;
    DynamicColor valueColor_;
};

// A caption, the name fitted into at most two lines, and an optional note; the whole name is the
// tooltip.
class CardDetailView : public QWidget {
    Q_OBJECT

public:
    explicit CardDetailView(QWidget* parent = nullptr, int unitsPerLine = CardStyle::detailUnitsPerLine);

    void setDetail(const CardDetail& detail);
    const CardDetail& detail() const { return detail_; }
    // The name lines as shown.
    QStringList nameLines() const;

private:
    CardDetail detail_;
    int unitsPerLine_;
    TextLabel* label_;
    TextLabel* nameLines_[2];
    TextLabel* note_;
};

// A small area-and-line chart of a short history.
class Sparkline : public QWidget {
    Q_OBJECT

public:
    explicit Sparkline(QWidget* parent = nullptr);

    void setValues(std::vector<double> values, const DynamicColor& color);
    const std::vector<double>& values() const { return values_; }

    // The chart's runs of points for `size`: value i at x = i × width / (n − 1), y = h − v × (h − 1)
    // with v clamped to 0...1. Values that are not finite are not plotted: they break the line.
    // Fewer than two values give nothing.
    static std::vector<QPolygonF> runs(const std::vector<double>& values, QSizeF size);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<double> values_;
    DynamicColor color_;
};

// The generic dashboard card: heading, optional sparkline, usage bar, short lines and a detail.
class MetricCard : public CardFrame {
    Q_OBJECT

public:
    explicit MetricCard(QWidget* parent = nullptr);

    void setModel(const MetricCardModel& model);
    const MetricCardModel& model() const { return model_; }

    const CardHeading* heading() const { return heading_; }
    const Sparkline* sparkline() const { return sparkline_; }
    const UsageBar* bar() const { return bar_; }
    const CardDetailView* detailView() const { return detail_; }
    // The line labels shown now.
    std::vector<const TextLabel*> lineLabels() const;

private:
    MetricCardModel model_;
    CardHeading* heading_;
    Sparkline* sparkline_;
    UsageBar* bar_;
    QVBoxLayout* linesLayout_;
    std::vector<TextLabel*> lines_;
    CardDetailView* detail_;
};
