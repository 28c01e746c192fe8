#include "ui_style/SymbolIcons.h"

#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>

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
    return 1.6;
}

QPainterPath globePath() {
    QPainterPath p;
    const QPointF c(12, 12);
    p.addEllipse(c, 9.5, 9.5);
    p.addEllipse(c, 4.2, 9.5);  // meridian
    p.moveTo(12, 2.5);
    p.lineTo(12, 21.5);
    p.moveTo(2.5, 12);
    p.lineTo(21.5, 12);
    // Two parallels, following the sphere's outline.
    p.moveTo(4.1, 7.2);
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

QPainterPath pathNamed(const QString& name) {
    if (name == u"globe") return globePath();
    if (name == u"chevron.down") return chevronDownPath();
    if (name == u"checkmark") return checkmarkPath();
    return {};
}

class SymbolIconEngine : public QIconEngine {
public:
    SymbolIconEngine(QString name, DynamicColor tint, Weight weight)
        : name_(std::move(name)), tint_(std::move(tint)), weight_(weight) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
        QColor color = tint_.resolved();
        if (mode == QIcon::Disabled) color.setAlphaF(color.alphaF() * 0.4f);
        SymbolIcons::paint(*painter, name_, rect, color, weight_);
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return scaledPixmap(size, mode, state, 1.0);
    }

    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override {
        QPixmap pm(size * scale);
        pm.setDevicePixelRatio(scale);
        pm.fill(Qt::transparent);
        QPainter painter(&pm);
        paint(&painter, QRect(QPoint(0, 0), size), mode, state);
        return pm;
    }

    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override {
        const int side = qMin(size.width(), size.height());
        return {side, side};
    }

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
    return !pathNamed(name).isEmpty();
}

void paint(QPainter& painter, const QString& name, const QRectF& rect, const QColor& tint, Weight weight) {
    const QPainterPath path = pathNamed(name);
    if (path.isEmpty() || rect.isEmpty()) return;
    const qreal side = qMin(rect.width(), rect.height());
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(rect.center().x() - side / 2, rect.center().y() - side / 2);
    painter.scale(side / kBox, side / kBox);
    QPen pen(tint, strokeWidth(weight), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path);
    painter.restore();
}

QPixmap pixmap(const QString& name, int logicalSize, const QColor& tint, Weight weight, qreal devicePixelRatio) {
    if (!has(name) || logicalSize <= 0 || !(devicePixelRatio > 0)) return {};
    QPixmap pm(QSize(logicalSize, logicalSize) * devicePixelRatio);
    pm.setDevicePixelRatio(devicePixelRatio);
    pm.fill(Qt::transparent);
    QPainter painter(&pm);
    paint(painter, name, QRectF(0, 0, logicalSize, logicalSize), tint, weight);
    return pm;
}

QIcon icon(const QString& name, const DynamicColor& tint, Weight weight) {
    if (!has(name)) return {};
    return QIcon(new SymbolIconEngine(name, tint, weight));
}

}  // namespace SymbolIcons
