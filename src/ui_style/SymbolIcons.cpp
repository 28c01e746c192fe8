/*
 * Draws named symbols as vector paths laid out in a 24-unit box, at whatever size and colour the
 * caller asks for. shapeNamed turns a name into a Shape, and paint scales it into the target
 * rectangle, stroking one path and filling the other. The pixmap function and the icon engine both
 * end in that paint, so they look alike. The engine keeps its tint unresolved and resolves it at
 * each painting. An unknown name gives an empty Shape, for which nothing is drawn and a null
 * pixmap or icon is returned.
 */
#include "ui_style/SymbolIcons.h"

#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <cmath>
#include <QPainterPathStroker>
#include <vector>

namespace SymbolIcons {
namespace {

// Paths are drawn in a 24×24 box.
constexpr qreal kBox = 24.0;

qreal strokeWidth(Weight weight) {
    switch (weight) {
    case Weight::regular: return 1.6;
    case Weight::medium: return 1.9;
    case Weight::semibold: return 2.2;
    case Weight::bold: return 2.6;
    }
    // Reached only by a value that is none of the enumerators; without it the function would end
    // without a result.
    return 1.6;
}

QPainterPath globePath() {
    QPainterPath p;
    const QPointF c(12, 12);
    // The radius leaves room for the stroke: with bold, the edge reaches 12 + 9.5 + 1.3 = 22.8,
    // still inside the box.
    p.addEllipse(c, 9.5, 9.5);
    p.addEllipse(c, 4.2, 9.5);  // meridian
    p.moveTo(12, 2.5);
    p.lineTo(12, 21.5);
    p.moveTo(2.5, 12);
    p.lineTo(21.5, 12);
    // Two parallels, following the sphere's outline.
    p.moveTo(4.1, 7.2);
    // A quadratic curve goes halfway to its control point: this one sinks from 7.2 to 7.9 in the
    // middle, and the lower one rises from 16.8 to 16.1. The ends at x = 4.1 and 19.9 lie just
    // inside the circle, which is at about 3.8 and 20.2 at that height.
    p.quadTo(12, 8.6, 19.9, 7.2);
    p.moveTo(4.1, 16.8);
    p.quadTo(12, 15.4, 19.9, 16.8);
    return p;
}

QPainterPath chevronDownPath() {
    QPainterPath p;
    p.moveTo(5, 8.5);
    p.lineTo(12, 15.5);
    p.lineTo(19, 8.5);
    return p;
}

QPainterPath checkmarkPath() {
    QPainterPath p;
    p.moveTo(4.5, 12.5);
    p.lineTo(9.5, 17.5);
    p.lineTo(19.5, 6.5);
    return p;
}

QPainterPath roundedRect(qreal x, qreal y, qreal w, qreal h, qreal radius) {
    QPainterPath p;
    p.addRoundedRect(QRectF(x, y, w, h), radius, radius);
    return p;
}

// Stroked outlines, and filled areas drawn in the same colour.
struct Shape {
    QPainterPath stroke;
    QPainterPath fill;
    // Emptiness is also how an unknown name is recognised, so a symbol needs something in at least
    // one of the two paths.
    bool isEmpty() const { return stroke.isEmpty() && fill.isEmpty(); }
};

QPainterPath waveformPath() {
    QPainterPath p;
    p.moveTo(2, 12.5);
    p.lineTo(6.5, 12.5);
    p.lineTo(8.5, 8);
    p.lineTo(11.5, 19);
    p.lineTo(14.5, 4.5);
    p.lineTo(16.5, 14);
    p.lineTo(18, 12.5);
    p.lineTo(22, 12.5);
    return p;
}

// A chip body with pins on two sides (memory) or four (processor).
QPainterPath chipPath(bool pinsOnAllSides) {
    QPainterPath p = pinsOnAllSides ? roundedRect(6, 6, 12, 12, 1.5) : roundedRect(3.5, 7, 17, 10, 1.5);
    // The body's edges that carry pins: top and bottom for memory. The processor's body is square,
    // so the same two numbers serve as its left and right edges.
    const qreal lo = pinsOnAllSides ? 6 : 7;
    const qreal hi = pinsOnAllSides ? 18 : 17;
    const std::vector<qreal> pins = pinsOnAllSides ? std::vector<qreal>{9.5, 14.5} : std::vector<qreal>{7, 10.5, 13.5, 17};
    for (const qreal at : pins) {
        p.moveTo(at, lo);
        // Each pin reaches 3 units out from its edge: 4 to 20 overall for memory, 3 to 21 for the
        // processor.
        p.lineTo(at, lo - 3);
        p.moveTo(at, hi);
        p.lineTo(at, hi + 3);
        if (pinsOnAllSides) {
            p.moveTo(lo, at);
            p.lineTo(lo - 3, at);
            p.moveTo(hi, at);
            p.lineTo(hi + 3, at);
        }
    }
    // The inner square is centred, since 9.5 + 5 / 2 = 12.
    if (pinsOnAllSides) p.addRect(QRectF(9.5, 9.5, 5, 5));
    return p;
}

QPainterPath upDownArrowsPath() {
    QPainterPath p;
    p.moveTo(8, 20);  // up, on the left
    p.lineTo(8, 4);
    p.moveTo(4, 8);
    p.lineTo(8, 4);
    p.lineTo(12, 8);
    p.moveTo(16, 4);  // down, on the right
    p.lineTo(16, 20);
    p.moveTo(12, 16);
    p.lineTo(16, 20);
    p.lineTo(20, 16);
    return p;
}

Shape drivePath() {
    Shape s;
    s.stroke = roundedRect(2.5, 6.5, 19, 11, 2.5);
    s.stroke.moveTo(2.5, 12.5);
    s.stroke.lineTo(21.5, 12.5);
    // The light sits midway in the lower band, between the dividing line at 12.5 and the bottom
    // edge at 17.5.
    s.fill.addEllipse(QPointF(17.5, 15), 1.1, 1.1);
    return s;
}

QPainterPath boltPath() {
    QPainterPath p;
    p.moveTo(14, 2);
    p.lineTo(4.5, 13.5);
    p.lineTo(11, 13.5);
    p.lineTo(9.5, 22);
    p.lineTo(19.5, 10);
    p.lineTo(13, 10);
    p.closeSubpath();
    return p;
}

// The battery's level bar fills `level` of its inside.
Shape batteryShape(qreal level) {
    Shape s;
    s.stroke = roundedRect(1.5, 7, 18.5, 10, 2.5);
    s.fill = roundedRect(20.8, 10, 1.8, 4, 0.8);  // the terminal
    // Expects a level from 0 to 1. A full bar ends at 3.5 + 14.5 = 18, leaving the same 2 units to
    // the body's edge as on the other sides; 0.25 gives a bar 3.625 wide. A level above 1 would
    // run into the outline.
    s.fill.addRoundedRect(QRectF(3.5, 9, 14.5 * level, 6), 1, 1);
    return s;
}

QPainterPath heartPath() {
    QPainterPath p;
    p.moveTo(12, 18.5);
    // The halves mirror each other about x = 12, so matching x values add up to 24, such as 5.5
    // and 18.5. Move a point only together with its partner.
    p.cubicTo(5.5, 14, 5, 10.5, 6.5, 8.5);
    p.cubicTo(8, 6.5, 11, 7, 12, 9.2);
    p.cubicTo(13, 7, 16, 6.5, 17.5, 8.5);
    p.cubicTo(19, 10.5, 18.5, 14, 12, 18.5);
    p.closeSubpath();
    return p;
}

QPainterPath arrowClockwisePath() {
    QPainterPath p;
    // An open circle running clockwise from the top, its arrowhead at the end.
    p.arcMoveTo(QRectF(4, 4, 16, 16), 60);
    // Angles are in degrees, counted anticlockwise from three o'clock, so a negative sweep runs
    // clockwise. From 60 by -300 the arc ends at -240, which is 120, leaving a gap of 60 degrees
    // at the top.
    p.arcTo(QRectF(4, 4, 16, 16), 60, -300);
    p.moveTo(15.2, 2.6);
    p.lineTo(16, 5.1);
    p.lineTo(13.2, 6.4);
    return p;
}

QPainterPath chartLinePath() {
    QPainterPath p;
    p.moveTo(3.5, 3);  // the axes
    p.lineTo(3.5, 20.5);
    p.lineTo(21, 20.5);
    p.moveTo(6.5, 16);  // the line
    p.lineTo(10.5, 10.5);
    p.lineTo(14, 13.5);
    p.lineTo(19.5, 6);
    return p;
}

QPainterPath windowPath() {
    QPainterPath p = roundedRect(2.5, 4.5, 19, 15, 2.5);
    p.moveTo(2.5, 8.5);
    p.lineTo(21.5, 8.5);
    return p;
}

Shape ellipsisCircleShape() {
    Shape s;
    s.stroke.addEllipse(QPointF(12, 12), 9.5, 9.5);
    for (const qreal x : {7.8, 12.0, 16.2}) s.fill.addEllipse(QPointF(x, 12), 1.3, 1.3);
    return s;
}

// The downward chevron with x and y swapped, so both have the same size and are centred on (12,
// 12).
QPainterPath chevronRightPath() {
    QPainterPath p;
    p.moveTo(8.5, 5);
    p.lineTo(15.5, 12);
    p.lineTo(8.5, 19);
    return p;
}

QPainterPath flamePath() {
    QPainterPath p;
    p.moveTo(12, 2);
    p.cubicTo(13.5, 6.5, 19, 9, 19, 14.5);
    p.cubicTo(19, 18.6, 15.9, 22, 12, 22);
    p.cubicTo(8.1, 22, 5, 18.6, 5, 14.5);
    p.cubicTo(5, 11.5, 6.8, 9.8, 8.2, 8.2);
    p.cubicTo(8.6, 10.5, 9.6, 11.8, 10.8, 12.2);
    p.cubicTo(10.2, 8.5, 10.8, 5, 12, 2);
    p.closeSubpath();
    return p;
}

QPainterPath arrowOutOfSquarePath() {
    QPainterPath p;
    // A square open at the top right, and an arrow leaving through the opening.
    p.moveTo(11, 4);
    p.lineTo(6.5, 4);
    p.quadTo(4, 4, 4, 6.5);
    p.lineTo(4, 17.5);
    p.quadTo(4, 20, 6.5, 20);
    p.lineTo(17.5, 20);
    p.quadTo(20, 20, 20, 17.5);
    p.lineTo(20, 13);
    p.moveTo(10.5, 13.5);
    p.lineTo(20, 4);
    p.moveTo(14, 4);
    p.lineTo(20, 4);
    p.lineTo(20, 10);
    return p;
}

// The main window's symbols.

Shape checkmarkCircleShape() {
    Shape s;
    s.stroke.addEllipse(QPointF(12, 12), 9.5, 9.5);
    s.stroke.moveTo(7.8, 12.3);
    s.stroke.lineTo(10.8, 15.2);
    s.stroke.lineTo(16.3, 9);
    return s;
}

// A filled shape with a mark cut out of it, so the mark shows the background.
QPainterPath cutOut(const QPainterPath& body, const QPainterPath& mark) {
    // Works on filled areas, so a mark made of bare lines has nothing to take away; it must be
    // turned into an outline first, as xmarkCirclePath does.
    return body.subtracted(mark);
}

QPainterPath exclamationTrianglePath() {
    QPainterPath body;
    body.moveTo(12, 2.5);
    body.lineTo(22, 20.5);
    body.lineTo(2, 20.5);
    body.closeSubpath();
    QPainterPath mark;
    mark.addRoundedRect(QRectF(10.9, 8, 2.2, 7.2), 1.1, 1.1);
    mark.addEllipse(QPointF(12, 17.6), 1.3, 1.3);
    return cutOut(body, mark);
}

Shape menubarRectangleShape() {
    Shape s;
    s.stroke = roundedRect(2.5, 4.5, 19, 15, 2.5);
    // Inset by 0.8, half of the regular stroke width of 1.6, so the bar just meets the inner edge
    // of the frame's line: 2.5 + 0.8 = 3.3 and 4.5 + 0.8 = 5.3. Heavier strokes overlap it.
    s.fill.addRect(QRectF(3.3, 5.3, 17.4, 3.2));
    return s;
}

Shape infoCircleShape() {
    Shape s;
    s.stroke.addEllipse(QPointF(12, 12), 9.5, 9.5);
    s.stroke.moveTo(12, 11);
    s.stroke.lineTo(12, 16.8);
    s.fill.addEllipse(QPointF(12, 7.6), 1.3, 1.3);
    return s;
}

QPainterPath shareArrowPath() {
    QPainterPath p;
    // A tray open at the top and an arrow leaving it upwards.
    p.moveTo(8.5, 9.5);
    p.lineTo(6, 9.5);
    p.lineTo(6, 21);
    p.lineTo(18, 21);
    p.lineTo(18, 9.5);
    p.lineTo(15.5, 9.5);
    p.moveTo(12, 15);
    p.lineTo(12, 2.5);
    p.moveTo(8.6, 5.9);
    p.lineTo(12, 2.5);
    p.lineTo(15.4, 5.9);
    return p;
}

Shape thermometerShape() {
    Shape s;
    s.stroke.moveTo(10, 14.2);
    s.stroke.lineTo(10, 5);
    // Runs clockwise over the top of the tube, from its left wall at x = 10 to its right wall at x
    // = 14.
    s.stroke.arcTo(QRectF(10, 3, 4, 4), 180, -180);
    s.stroke.lineTo(14, 14.2);
    // The bulb is a circle of radius 4 round (12, 17), left open at the top. At 60 and 120 degrees
    // its x is 12 + 2 and 12 - 2, which are the tube's walls, so the outline joins up.
    s.stroke.arcTo(QRectF(8, 13, 8, 8), 60, -300);
    s.fill.addEllipse(QPointF(12, 17), 2.2, 2.2);
    s.fill.addRect(QRectF(11.2, 9.5, 1.6, 6));
    return s;
}

QPainterPath magnifyingGlassPath() {
    QPainterPath p;
    p.addEllipse(QPointF(10, 10), 6.5, 6.5);
    // The handle starts just outside the lens, whose edge on the diagonal is at 10 + 6.5 * 0.707,
    // about 14.6; the stroke's width closes the gap.
    p.moveTo(14.8, 14.8);
    p.lineTo(20.5, 20.5);
    return p;
}

QPainterPath pinHeadPath() {
    QPainterPath p;
    // A push pin standing upright: head, collar, needle.
    p.moveTo(8.5, 3);
    p.lineTo(15.5, 3);
    p.moveTo(9.5, 3);
    p.lineTo(9, 10);
    p.lineTo(6.5, 13.5);
    p.lineTo(17.5, 13.5);
    p.lineTo(15, 10);
    p.lineTo(14.5, 3);
    return p;
}

Shape pinShape(bool filled, bool slashed) {
    Shape s;
    if (filled) {
        QPainterPath head;
        head.moveTo(8.5, 2.5);
        head.lineTo(15.5, 2.5);
        head.lineTo(15, 4);
        head.lineTo(15.2, 10);
        head.lineTo(18, 14);
        head.lineTo(6, 14);
        head.lineTo(8.8, 10);
        head.lineTo(9, 4);
        head.closeSubpath();
        s.fill = head;
    } else {
        s.stroke = pinHeadPath();
    }
    // The needle is stroked for the filled pin too, so that symbol uses both paths. It starts at
    // 13.5, half a unit inside the filled head that ends at 14, so no gap shows between them.
    s.stroke.moveTo(12, 13.5);
    s.stroke.lineTo(12, 21.5);
    if (slashed) {
        // The slash is drawn over the pin in the same colour; nothing is cut away around it.
        s.stroke.moveTo(3.5, 3.5);
        s.stroke.lineTo(20.5, 20.5);
    }
    return s;
}

QPainterPath folderPath() {
    QPainterPath p;
    p.moveTo(2.5, 7);
    p.quadTo(2.5, 5, 4.5, 5);
    p.lineTo(9, 5);
    p.lineTo(11, 7.5);
    p.lineTo(19.5, 7.5);
    p.quadTo(21.5, 7.5, 21.5, 9.5);
    p.lineTo(21.5, 17.5);
    p.quadTo(21.5, 19.5, 19.5, 19.5);
    p.lineTo(4.5, 19.5);
    p.quadTo(2.5, 19.5, 2.5, 17.5);
    p.closeSubpath();
    p.moveTo(2.5, 10);
    p.lineTo(21.5, 10);
    return p;
}

QPainterPath xmarkCirclePath() {
    QPainterPath body;
    body.addEllipse(QPointF(12, 12), 10, 10);
    QPainterPath cross;
    QPainterPathStroker stroker;
    // Fixed, since the cross becomes part of a filled area and the weight given to paint has no
    // effect on it.
    stroker.setWidth(2.2);
    stroker.setCapStyle(Qt::RoundCap);
    QPainterPath lines;
    lines.moveTo(8.3, 8.3);
    lines.lineTo(15.7, 15.7);
    lines.moveTo(15.7, 8.3);
    lines.lineTo(8.3, 15.7);
    cross = stroker.createStroke(lines);
    return cutOut(body, cross);
}

// The lag timeline's symbols.
QPainterPath calendarPath() {
    QPainterPath p = roundedRect(3, 4.5, 18, 16, 2.5);
    p.moveTo(3, 9.5);
    p.lineTo(21, 9.5);
    p.moveTo(8, 2.5);
    p.lineTo(8, 6.5);
    p.moveTo(16, 2.5);
    p.lineTo(16, 6.5);
    return p;
}

Shape checkmarkSealShape() {
    QPainterPath seal;
    // A rosette: twelve bumps round the centre.
    constexpr int points = 12;
    // Points lie 15 degrees apart, even ones at radius 9.6 and odd ones at 8.2, which makes the
    // twelve bumps. The last step, i = 24, is a full turn and comes back to the first point.
    for (int i = 0; i <= points * 2; ++i) {
        const qreal angle = M_PI * i / points;
        const qreal radius = (i % 2 == 0) ? 9.6 : 8.2;
        const QPointF at(12 + radius * std::cos(angle), 12 + radius * std::sin(angle));
        if (i == 0) {
            seal.moveTo(at);
        } else {
            seal.lineTo(at);
        }
    }
    seal.closeSubpath();
    QPainterPath check;
    check.moveTo(8, 12.3);
    check.lineTo(11, 15.2);
    check.lineTo(16.2, 9);
    // The check can share the seal's path because the whole path is only stroked; filled, it would
    // not show as a line.
    seal.addPath(check);
    return {seal, {}};
}

Shape appFillShape() {
    QPainterPath p;
    p.addRoundedRect(QRectF(3, 3, 18, 18), 5, 5);
    return {{}, p};
}

QPainterPath terminalPath() {
    QPainterPath p = roundedRect(2.5, 4, 19, 16, 2.5);
    p.moveTo(6.5, 9);
    p.lineTo(9.5, 12);
    p.lineTo(6.5, 15);
    p.moveTo(11.5, 15.5);
    p.lineTo(16, 15.5);
    return p;
}

QPainterPath arrowOutOfAppPath() {
    QPainterPath p = roundedRect(3, 5, 16, 16, 4);
    p.moveTo(11, 13);
    p.lineTo(21, 3);
    p.moveTo(14.5, 3);
    p.lineTo(21, 3);
    p.lineTo(21, 9.5);
    return p;
}

QPainterPath barChartPath() {
    QPainterPath p;
    p.moveTo(3, 21);
    p.lineTo(21, 21);
    // The bars are outlines standing on a common line at y = 18, 3 units above the axis: 12 + 6, 5
    // + 13 and 9 + 9. A new height needs a new top to match.
    p.addRect(QRectF(5, 12, 3.2, 6));
    p.addRect(QRectF(10.4, 5, 3.2, 13));
    p.addRect(QRectF(15.8, 9, 3.2, 9));
    return p;
}

// Names are compared exactly, case included, and the path is built anew on each call. In the
// braces the first path is stroked and the second filled, so a solid symbol leaves the first one
// empty. A new symbol can be drawn only once it has a line here, which also makes has() report it.
Shape shapeNamed(const QString& name) {
    if (name == u"globe") return {globePath(), {}};
    if (name == u"chevron.down") return {chevronDownPath(), {}};
    if (name == u"checkmark") return {checkmarkPath(), {}};
    if (name == u"waveform.path.ecg") return {waveformPath(), {}};
    if (name == u"memorychip") return {chipPath(false), {}};
    if (name == u"cpu") return {chipPath(true), {}};
    if (name == u"arrow.up.arrow.down") return {upDownArrowsPath(), {}};
    if (name == u"internaldrive") return drivePath();
    if (name == u"bolt.fill") return {{}, boltPath()};
    if (name == u"battery.100") return batteryShape(1.0);
    if (name == u"battery.75") return batteryShape(0.75);
    if (name == u"battery.50") return batteryShape(0.5);
    if (name == u"battery.25") return batteryShape(0.25);
    if (name == u"heart.text.square") return {roundedRect(3, 3, 18, 18, 4), heartPath()};
    if (name == u"arrow.clockwise") return {arrowClockwisePath(), {}};
    if (name == u"chart.xyaxis.line") return {chartLinePath(), {}};
    if (name == u"macwindow") return {windowPath(), {}};
    if (name == u"ellipsis.circle") return ellipsisCircleShape();
    if (name == u"chevron.right") return {chevronRightPath(), {}};
    if (name == u"flame.fill") return {{}, flamePath()};
    if (name == u"arrow.up.forward.square") return {arrowOutOfSquarePath(), {}};
    if (name == u"calendar") return {calendarPath(), {}};
    if (name == u"checkmark.seal") return checkmarkSealShape();
    if (name == u"app.fill") return appFillShape();
    if (name == u"terminal") return {terminalPath(), {}};
    if (name == u"arrow.up.forward.app") return {arrowOutOfAppPath(), {}};
    if (name == u"chart.bar.xaxis") return {barChartPath(), {}};
    if (name == u"folder") return {folderPath(), {}};
    if (name == u"checkmark.circle") return checkmarkCircleShape();
    if (name == u"exclamationmark.triangle.fill") return {{}, exclamationTrianglePath()};
    if (name == u"menubar.rectangle") return menubarRectangleShape();
    if (name == u"info.circle") return infoCircleShape();
    if (name == u"square.and.arrow.up") return {shareArrowPath(), {}};
    if (name == u"thermometer.medium") return thermometerShape();
    if (name == u"magnifyingglass") return {magnifyingGlassPath(), {}};
    if (name == u"pin") return pinShape(false, false);
    if (name == u"pin.fill") return pinShape(true, false);
    if (name == u"pin.slash") return pinShape(false, true);
    if (name == u"xmark.circle.fill") return {{}, xmarkCirclePath()};
    return {};
}

// Lets a QIcon draw a symbol at the size asked for instead of scaling a stored picture. The tint
// is resolved inside paint, so an icon made earlier takes the colour in force when it is drawn.
class SymbolIconEngine : public QIconEngine {
public:
    SymbolIconEngine(QString name, DynamicColor tint, Weight weight)
        : name_(std::move(name)), tint_(std::move(tint)), weight_(weight) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
        QColor color = tint_.resolved();
        // Multiplies the tint's own alpha, so a translucent colour fades in proportion: 0.5
        // becomes 0.2.
        if (mode == QIcon::Disabled) color.setAlphaF(color.alphaF() * 0.4f);
        SymbolIcons::paint(*painter, name_, rect, color, weight_);
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return scaledPixmap(size, mode, state, 1.0);
    }

    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override {
        // The size is taken as logical: 16 at scale 2 makes 32 device pixels, and the ratio set
        // next lets the painter below go on working in 0 to 16.
        QPixmap pm(size * scale);
        pm.setDevicePixelRatio(scale);
        // A new pixmap's contents are undefined until filled, and the symbol covers only part of
        // it.
        pm.fill(Qt::transparent);
        QPainter painter(&pm);
        paint(&painter, QRect(QPoint(0, 0), size), mode, state);
        return pm;
    }

    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override {
        // Answers with the square that paint really uses: 20 by 16 gives 16 by 16.
        const int side = qMin(size.width(), size.height());
        return {side, side};
    }

    // QIcon calls this when it needs an engine of its own; the unresolved tint is passed on, so
    // the copy follows colour changes as well.
    QIconEngine* clone() const override { return new SymbolIconEngine(name_, tint_, weight_); }
    QString key() const override { return QStringLiteral("vantorix-symbol"); }
    QString iconName() override { return name_; }

private:
    QString name_;
    DynamicColor tint_;
    Weight weight_;
};

}  // namespace

bool has(const QString& name) {
    return !shapeNamed(name).isEmpty();
}

void paint(QPainter& painter, const QString& name, const QRectF& rect, const QColor& tint, Weight weight) {
    const Shape shape = shapeNamed(name);
    // A rectangle without area would give a scale of zero or less.
    if (shape.isEmpty() || rect.isEmpty()) return;
    const qreal side = qMin(rect.width(), rect.height());
    // The transform, pen, brush and hints changed below belong to the caller's painter and are put
    // back at the end. Code added here must not return before restore.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Centres a square of the shorter side, then scales the box to it: in a rectangle of 20 by 12
    // at the origin the symbol starts at x = 4 and is scaled by 0.5. The shift comes first because
    // it is in the caller's units.
    painter.translate(rect.center().x() - side / 2, rect.center().y() - side / 2);
    painter.scale(side / kBox, side / kBox);
    QPen pen(tint, strokeWidth(weight), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    // Without this the caller's brush would fill closed outlines such as the globe or the folder.
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(shape.stroke);
    // The filled part gets no outline, so the weight changes only stroked symbols.
    painter.setPen(Qt::NoPen);
    painter.setBrush(tint);
    painter.drawPath(shape.fill);
    painter.restore();
}

QPixmap pixmap(const QString& name, int logicalSize, const QColor& tint, Weight weight, qreal devicePixelRatio) {
    // Written as a negated comparison so that a ratio that is not a number is turned down along
    // with zero and negative ones.
    if (!has(name) || logicalSize <= 0 || !(devicePixelRatio > 0)) return {};
    // Logical 16 at a ratio of 1.5 gives 24 device pixels, while the drawing below stays in
    // logical units.
    QPixmap pm(QSize(logicalSize, logicalSize) * devicePixelRatio);
    pm.setDevicePixelRatio(devicePixelRatio);
    pm.fill(Qt::transparent);
    QPainter painter(&pm);
    paint(painter, name, QRectF(0, 0, logicalSize, logicalSize), tint, weight);
    return pm;
}

QIcon icon(const QString& name, const DynamicColor& tint, Weight weight) {
    if (!has(name)) return {};
    // The QIcon takes ownership of the engine.
    return QIcon(new SymbolIconEngine(name, tint, weight));
}

}  // namespace SymbolIcons
