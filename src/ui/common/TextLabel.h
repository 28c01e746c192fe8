#pragma once
// The one text label of the popover, the main window and the timeline: plain text in a palette
// colour resolved at each paint, which assistive technology reads as the label's name.

#include "ui/common/Accessibility.h"
#include "ui_style/DynamicColor.h"

#include <QFont>
#include <QStringList>
#include <QWidget>
#include <optional>
#include <utility>
#include <vector>

class QLabel;

// One line by default. Too wide, it first shrinks down to its minimum scale of the font's size,
// then shortens by its elide mode. With more lines allowed it wraps at word boundaries, the last
// line ending in "…" when the text goes on, and its height follows its width.
class TextLabel : public QWidget, public Accessibility::AccessibleText {
    Q_OBJECT

public:
    // How a line is measured, which decides where the labels around it sit.
    enum class Sizing {
        // A line is the font's height and the label keeps that height: rows, cells and cards,
        // built to the font.
        compact,
        // The box the painter lays the text out in (whole pixels per line, leading included) and
        // the height the layout offers: the popover's and the timeline's sections, built to it.
        textBox,
    };
    // For setMaxLines: as many lines as the text needs.
    static constexpr int anyLines = 0;

    TextLabel(DynamicColor color, const QFont& font, QWidget* parent = nullptr);
    TextLabel(DynamicColor color, const QFont& font, Sizing sizing, QWidget* parent = nullptr);

    // An unchanged text costs nothing: no relayout, no repaint.
    void setText(const QString& text);
    const QString& text() const { return text_; }
    void setColor(const DynamicColor& color);
    const DynamicColor& color() const { return color_; }
    void setAlignment(Qt::Alignment alignment);
    Qt::Alignment alignment() const { return alignment_; }
    void setElideMode(Qt::TextElideMode mode);
    void setMinimumScale(qreal scale);
    void setMaxLines(int lines);
    int maxLines() const { return maxLines_; }
    bool wraps() const { return maxLines_ != 1; }
    // A wrapping label whose text is parts joined by `separator` (" · ") ends its lines only after a
    // separator, while each part fits a line and the parts fit the lines allowed: "Lesen 7 KB/s ·" over
    // "Schreiben 232 KB/s", in any script. Otherwise it wraps as any text does.
    void setPartSeparator(const QString& separator);
    // The text can be selected with the mouse and copied. Qt's selection lives in its own text
    // views only, so such a label shows its text through one, sized and drawn as that view is; one
    // with its lines limited shows the lines this label lays out, the last shortened.
    void setSelectable(bool selectable);
    bool isSelectable() const { return selectable_ != nullptr; }

    // The one line as drawn now (shortened or whole); a wrapping label's lines joined by "\n".
    QString shownText() const;
    // The lines as drawn now, and as they would be at `width`.
    QStringList shownLines() const;
    QStringList linesFor(int width) const;
    // The font the one line is drawn in at `width`: smaller than the label's when it had to shrink.
    QFont fittedFont(int width) const;
    QString accessibleText() const override { return text_; }

    bool hasHeightForWidth() const override { return wraps(); }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Fitted {
        int width;
        QFont font;
        QString shown;
    };
    struct Lines {
        int width;
        QStringList lines;
        bool cut;  // the text went on past the last line
        std::vector<int> heights;  // each line's box
    };
    const Fitted& fitted(int width) const;
    bool oneCompactLine() const { return sizing_ == Sizing::compact && !wraps() && !selectable_; }
    bool showsOwnLines() const { return selectable_ && maxLines_ > 1; }
    int advance() const;
    // The one line's box: as high as the line reaches in whatever faces it falls to, at least the
    // font's height.
    int lineHeight() const;
    int linesHeight(int width) const;
    Lines layOut(int width) const;
    Lines layOutLines(int width) const;
    std::optional<Lines> layOutParts(int width) const;
    int boxFlags() const;
    QString boxText(int width) const;
    QSize box(int width) const;
    void syncSelectable();
    void showSelectableText();
    int selectableHeight(int width) const;
    void recolourSelectable();
    void relayOut();
    // The fitted line, the wrapped lines and the box hints, kept per width.
    void forgetLayout();

    QString text_;
    DynamicColor color_;
    Sizing sizing_;
    Qt::Alignment alignment_ = Qt::AlignLeft | Qt::AlignVCenter;
    Qt::TextElideMode elide_ = Qt::ElideNone;
    qreal minimumScale_ = 1.0;
    int maxLines_ = 1;
    QString partSeparator_;
    QLabel* selectable_ = nullptr;
    // Measured once per text: a refresh of many rows sets many texts.
    std::optional<int> advance_;
    mutable std::optional<int> lineHeight_;
    // The line as drawn at the last width: a row that moves paints it again as it was.
    mutable std::optional<Fitted> fitted_;
    // A relayout asks for the height at the same width several times: the lines of the last width.
    mutable std::optional<Lines> laidOut_;
    // A text box's hints, measured once per text like a QLabel's.
    mutable std::optional<std::pair<QSize, QSize>> boxHints_;
    // The text view's height at the last width asked about.
    mutable std::optional<std::pair<int, int>> selectableHeight_;
};
