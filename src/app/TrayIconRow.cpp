/*
 * Spreads the squares of a label over a row of tray icons. setPictures stores the tiles and
 * drawing inputs, grows or shrinks the row, then calls showPictures, which pairs squares with
 * icons and sets a new picture engine only where something changed. Each engine holds its own
 * copies and draws on request, so later changes to the row don't reach it. followPlaces flips the
 * pairing through showPictures when the tray turns out to add icons the other way.
 */
#include "app/TrayIconRow.h"

#include <QIcon>
#include <QIconEngine>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <algorithm>
#include <cstdlib>
#include <map>
#include <utility>

namespace {

// A square of the row drawn when the tray asks for it, at the size and pixel ratio it asks: an X
// tray paints one size at its screen's ratio, so the pictures nobody shows are never drawn.
class TrayPictureEngine final : public QIconEngine {
public:
    TrayPictureEngine(std::vector<MenuBarTrayTile> tiles, size_t index, TrayInk ink, std::set<int> sides,
                      std::set<qreal> ratios)
        : tiles_(std::move(tiles)), index_(index), ink_(std::move(ink)), sides_(std::move(sides)),
          ratios_(std::move(ratios)) {}

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return scaledPixmap(size, mode, state, 1);
    }
    // The size is taken as device pixels while the ink wants a logical side: 44 by 44 at scale 2
    // draws side 22 at ratio 2. The shorter edge decides for an oblong.
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode, QIcon::State, qreal scale) override {
        scale = std::max<qreal>(scale, 1);
        const int side = qRound(std::min(size.width(), size.height()) / scale);
        // Kept per side and scale; a picture that came out null is tried again at the next
        // request.
        auto& drawn = drawn_[{side, scale}];
        if (drawn.isNull()) drawn = QPixmap::fromImage(ink_.draw(tiles_, index_, side, scale));
        return drawn;
    }
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
        const qreal scale = painter->device() ? painter->device()->devicePixelRatio() : 1;
        painter->drawPixmap(rect, scaledPixmap(rect.size() * scale, mode, state, scale));
    }
    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override {
        QList<QSize> sizes;
        for (const int side : sides_)
            for (const qreal ratio : ratios_) sizes.append(QSize(side, side) * ratio);
        return sizes;
    }
    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override {
        const int side = std::min(size.width(), size.height());
        return {side, side};
    }
    QString key() const override { return QStringLiteral("vantorix.tray"); }
    QIconEngine* clone() const override { return new TrayPictureEngine(tiles_, index_, ink_, sides_, ratios_); }

private:
    const std::vector<MenuBarTrayTile> tiles_;
    const size_t index_;
    const TrayInk ink_;
    const std::set<int> sides_;
    const std::set<qreal> ratios_;
    std::map<std::pair<int, qreal>, QPixmap> drawn_;
};

}  // namespace

TrayIconRow::TrayIconRow(QSystemTrayIcon& lead, QObject* parent) : QObject(parent), lead_(lead) { adopt(lead_); }

TrayIconRow::~TrayIconRow() = default;

void TrayIconRow::adopt(QSystemTrayIcon& icon) {
    QSystemTrayIcon* const which = &icon;
    connect(which, &QSystemTrayIcon::activated, this, [this, which](QSystemTrayIcon::ActivationReason reason) {
        // Set before the signal goes out, so a handler that asks for anchorGeometry gets the icon
        // just clicked.
        clicked_ = which;
        emit activated(reason);
    });
}

void TrayIconRow::show() {
    visible_ = true;
    lead_.show();
    for (QSystemTrayIcon* icon : extras_) icon->show();
}

QSystemTrayIcon& TrayIconRow::icon(int index) {
    return index <= 0 || index > static_cast<int>(extras_.size()) ? lead_ : *extras_[static_cast<size_t>(index - 1)];
}

QRect TrayIconRow::anchorGeometry() const { return (clicked_ ? clicked_ : &lead_)->geometry(); }

void TrayIconRow::setToolTip(const QString& text) {
    toolTip_ = text;
    lead_.setToolTip(text);
    for (QSystemTrayIcon* icon : extras_) icon->setToolTip(text);
}

void TrayIconRow::setPictures(const std::vector<MenuBarTrayTile>& tiles, const TrayInk& ink, const std::set<int>& sides,
                              const std::set<qreal>& ratios) {
    tiles_ = tiles;
    ink_ = ink;
    sides_ = sides;
    ratios_ = ratios;
    // With no tiles the lead still counts as one icon, and it keeps the picture it had.
    const size_t wanted = std::max<size_t>(tiles.size(), 1);
    // Squares gone from the end of the row. Their icons are kept hidden for the row to grow into
    // again: Qt's StatusNotifier export keeps what each new icon adds to the shared menu for good.
    while (extras_.size() + 1 > wanted) {
        QSystemTrayIcon* gone = extras_.back();
        extras_.pop_back();
        // anchorGeometry then falls back to the lead instead of an icon no longer in the row.
        if (clicked_ == gone) clicked_ = nullptr;
        gone->hide();
        spare_.push_back(gone);
    }
    while (extras_.size() + 1 < wanted) {
        QSystemTrayIcon* icon = nullptr;
        if (!spare_.empty()) {
            icon = spare_.back();
            spare_.pop_back();
        } else {
            icon = new QSystemTrayIcon(this);
            icon->setContextMenu(lead_.contextMenu());
            // Once per icon: a spare keeps its connection, and a second one would emit each click
            // twice.
            adopt(*icon);
        }
        // A spare missed the tooltips set while it was out of the row.
        icon->setToolTip(toolTip_);
        extras_.push_back(icon);
    }
    showPictures();
    if (visible_)
        for (QSystemTrayIcon* icon : extras_)
            if (!icon->isVisible()) icon->show();
}

void TrayIconRow::showPictures() {
    const size_t icons = extras_.size() + 1;
    // An entry added here holds no tiles, so it equals no square and its icon gets a picture, even
    // one back from the spares.
    pictures_.resize(icons);
    for (size_t tile = 0; tile < tiles_.size() && tile < icons; ++tile) {
        // With three icons and backwards_ set, square 0 goes to icon 2, square 1 to icon 1 and
        // square 2 to the lead.
        const size_t index = backwards_ ? icons - 1 - tile : tile;
        // A square on the line takes its height from the whole line.
        Shown now{tile, tiles_[tile].onLine ? tiles_ : std::vector<MenuBarTrayTile>{tiles_[tile]}, ink_, sides_, ratios_};
        if (now == pictures_[index]) continue;
        icon(static_cast<int>(index)).setIcon(QIcon(new TrayPictureEngine(tiles_, tile, ink_, sides_, ratios_)));
        pictures_[index] = std::move(now);
    }
}

void TrayIconRow::followPlaces(const PlaceOf& placeOf) {
    // The first two icons the tray has placed, in the order they were added, tell which way it adds.
    std::optional<QRect> first, second;
    for (int index = 0; index < count() && !second; ++index) {
        const std::optional<QRect> place = placeOf(icon(index));
        if (!place) continue;
        (first ? second : first) = place;
    }
    // Fewer than two places, or two at the same spot, tell no direction, so the last one learnt
    // stays.
    if (!second || first->topLeft() == second->topLeft()) return;
    const QPoint step = second->center() - first->center();
    // The longer axis decides: centres at x 100 and then x 76 give a step of -24, so new icons go
    // in front.
    const bool backwards = std::abs(step.x()) >= std::abs(step.y()) ? step.x() < 0 : step.y() < 0;
    if (backwards == backwards_) return;
    backwards_ = backwards;
    showPictures();
}
