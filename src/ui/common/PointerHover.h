#pragma once
// Qt tells a widget of the pointer only when the pointer moves. A refresh that moves widgets under a
// pointer at rest (a list reordered, rows that came or went) would leave the hover, and the tooltip,
// with the widgets that moved away: the row under the pointer unlit, the one that left still lit.

class QWidget;

namespace PointerHover {

// Tells the widgets of `widget`'s window where the pointer is now, as a move of the pointer would:
// the widget under it is hovered, those it left are not, and a tooltip on show is the one of the
// widget under the pointer, or goes. Does nothing while a button is held, a menu is open over the
// window or the pointer is elsewhere.
void followPointer(QWidget& widget);

}  // namespace PointerHover
