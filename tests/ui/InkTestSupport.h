#pragma once
// Whether a text label draws its text whole: the ink rows at the top of its first line and at the
// bottom of its last, against the same lines drawn alone with nothing around to cut them. A line
// drawn in a box too low for its tallest face (CJK beside Latin) loses its top or bottom rows: an
// underscore vanishes, a descender is cut flat. Whatever the font, a line drawn whole has the same
// rows at its edges as the line alone.

#include "ui/common/TextLabel.h"

#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QString>
#include <algorithm>
#include <cstdlib>
#include <vector>

namespace inktest {

// The alpha summed over each of `image`'s first `count` rows with ink, from its top or its bottom.
inline std::vector<int> edgeRows(const QImage& image, int count, bool fromBottom) {
    std::vector<int> rows;
    for (int i = 0; i < image.height() && int(rows.size()) < count; ++i) {
        const int y = fromBottom ? image.height() - 1 - i : i;
        int alpha = 0;
        for (int x = 0; x < image.width(); ++x) alpha += qAlpha(image.pixel(x, y));
        if (alpha > 0 || !rows.empty()) rows.push_back(alpha);
    }
    return rows;
}

// `line` drawn alone in `font` and `colour` on a transparent image with room all round.
inline QImage alone(const QFont& font, const QString& line, const QColor& colour) {
    const QFontMetrics metrics(font);
    const int room = 2 * metrics.height();
    QImage image(metrics.horizontalAdvance(line) + 2 * room, 3 * room, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setFont(font);
    painter.setPen(colour);
    painter.drawText(QPoint(room, 2 * room), line);
    return image;
}

// `label` as the window draws it: cut at its own rectangle.
inline QImage drawn(QWidget& label) {
    QImage image(label.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    label.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// Rows whose ink differs by more than a tenth (a line placed half a pixel across shades its rows a
// little differently; a lost row is all of it).
inline bool sameRows(const std::vector<int>& drawnRows, const std::vector<int>& aloneRows) {
    if (drawnRows.size() < aloneRows.size()) return false;
    for (size_t i = 0; i < aloneRows.size(); ++i) {
        if (std::abs(drawnRows[i] - aloneRows[i]) > std::max(255, aloneRows[i] / 10)) return false;
    }
    return true;
}

// What `label` cuts of its text: "" when its first line's top rows and its last line's bottom rows
// are drawn as the lines alone have them, else which edge it cuts.
inline QString cutEdges(TextLabel& label) {
    constexpr int rows = 3;
    const QStringList lines = label.wraps() ? label.shownLines() : QStringList{label.shownText()};
    if (lines.isEmpty() || lines.join(QString()).trimmed().isEmpty()) return {};
    const QFont font = label.wraps() ? label.font() : label.fittedFont(label.contentsRect().width());
    const QColor colour = label.color().resolved();
    const QImage image = drawn(label);
    QStringList cut;
    if (!sameRows(edgeRows(image, rows, false), edgeRows(alone(font, lines.first(), colour), rows, false)))
        cut << QStringLiteral("the top of \"%1\"").arg(lines.first());
    if (!sameRows(edgeRows(image, rows, true), edgeRows(alone(font, lines.last(), colour), rows, true)))
        cut << QStringLiteral("the bottom of \"%1\"").arg(lines.last());
    return cut.join(QStringLiteral(" and "));
}

}  // namespace inktest
