#pragma once
// Small widgets the main window's sections share: a tinted symbol and a label that
// wraps to at most a given number of lines and ends the last one with "…" when it cuts.

#include "ui/common/Accessibility.h"
#include "ui_style/DynamicColor.h"
#include "ui_style/SymbolIcons.h"

#include <QFont>
#include <QWidget>
#include <optional>
#include <utility>

// One line of plain text in a palette colour resolved at each paint, so an appearance change shows
// at once. With an elide mode it shortens the text to the width it gets; without, it never shrinks.
class DashLabel : public QWidget, public Accessibility::AccessibleText {
    Q_OBJECT

public:
    DashLabel(DynamicColor color, const QFont& font, QWidget* parent = nullptr);

    void setText(const QString& text);
    void setTextIfChanged(const QString& text) { setText(text); }
    const QString& text() const { return text_; }
    void setColor(const DynamicColor& color);
    const DynamicColor& color() const { return color_; }
    void setAlignment(Qt::Alignment alignment);
    void setElideMode(Qt::TextElideMode mode);
    // The text as drawn now (elided or whole).
    QString shownText() const;
    QString accessibleText() const override { return text_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QString text_;
    DynamicColor color_;
    Qt::Alignment alignment_ = Qt::AlignLeft | Qt::AlignVCenter;
    Qt::TextElideMode elide_ = Qt::ElideNone;
    // The shortened text and the width it was made for: a row that moves paints it again as it was.
    mutable std::optional<std::pair<int, QString>> elided_;
    std::optional<int> advance_;  // of text_ in the font, once measured
};

// A symbol drawn `pixels` high in a palette colour, centred in its rectangle.
class DashSymbol : public QWidget {
    Q_OBJECT

public:
    DashSymbol(QString name, int pixels, DynamicColor color, QWidget* parent = nullptr);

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

// Plain text wrapped to at most `maxLines` lines of its width.
class WrappedTextLabel : public QWidget, public Accessibility::AccessibleText {
    Q_OBJECT

public:
    WrappedTextLabel(DynamicColor color, const QFont& font, int maxLines, QWidget* parent = nullptr);

    void setText(const QString& text);
    const QString& text() const { return text_; }
    // The lines as drawn at `width`; the last ends in "…" when the text did not fit.
    QStringList linesFor(int width) const;
    QStringList shownLines() const { return linesFor(width()); }
    QString accessibleText() const override { return text_; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QStringList layOut(int width) const;

    QString text_;
    DynamicColor color_;
    int maxLines_;
    // A relayout asks for the height at the same width several times: the lines of the last width.
    mutable std::optional<std::pair<int, QStringList>> laidOut_;
};
