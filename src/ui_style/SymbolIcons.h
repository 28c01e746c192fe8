#pragma once
// Our own small line icons, drawn with QPainter paths at any size and tinted, standing in for the
// system symbols the views name: "globe", "chevron.down", "checkmark", and the menu-bar label's
// "waveform.path.ecg", "memorychip", "cpu", "arrow.up.arrow.down", "internaldrive", "bolt.fill",
// "battery.100", "battery.75", "battery.50", "battery.25", "heart.text.square", and the popover's
// "arrow.clockwise", "chart.xyaxis.line", "macwindow", "ellipsis.circle", "chevron.right",
// "flame.fill", "arrow.up.forward.square", and the main window's "checkmark.circle",
// "exclamationmark.triangle.fill", "menubar.rectangle", "info.circle", "square.and.arrow.up",
// "thermometer.medium", "magnifyingglass", "pin", "pin.fill", "pin.slash", "folder", "xmark.circle.fill", and the lag timeline's
// "calendar", "checkmark.seal", "app.fill", "terminal", "arrow.up.forward.app", "chart.bar.xaxis".

#include "ui_style/DynamicColor.h"

#include <QIcon>
#include <QPixmap>
#include <QRectF>
#include <QString>

class QPainter;

namespace SymbolIcons {

// Stroke weight, as for a font: heavier weights draw thicker lines.
enum class Weight { regular, medium, semibold, bold };

// Whether a symbol of that name exists.
bool has(const QString& name);

// Draws the symbol centred in rect (square in its smaller side). Unknown names draw nothing.
void paint(QPainter& painter, const QString& name, const QRectF& rect, const QColor& tint,
           Weight weight = Weight::regular);

// A square pixmap of `logicalSize` points at the given device pixel ratio; null for unknown names.
QPixmap pixmap(const QString& name, int logicalSize, const QColor& tint, Weight weight = Weight::regular,
               qreal devicePixelRatio = 1.0);

// An icon that draws at any requested size; the tint is resolved against the appearance at each paint,
// and the disabled mode draws it faded. Null for unknown names.
QIcon icon(const QString& name, const DynamicColor& tint, Weight weight = Weight::regular);

}  // namespace SymbolIcons
