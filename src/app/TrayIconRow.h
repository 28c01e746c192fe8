#pragma once
// The tray's row of icons: one QSystemTrayIcon per square of the label, all sharing the lead icon's
// context menu, its tooltip and its click handling. The lead icon is the caller's and stays; the
// others come and go (hidden, and shown again) at the end of the row as the squares do. Main thread
// only.

#include "app/TrayInk.h"
#include "menubar/MenuBarMetric.h"

#include <QObject>
#include <QRect>
#include <QSystemTrayIcon>
#include <functional>
#include <optional>
#include <set>
#include <vector>

class TrayIconRow : public QObject {
    Q_OBJECT

public:
    // `lead` must outlive the row; its context menu, set before or after, serves every icon.
    explicit TrayIconRow(QSystemTrayIcon& lead, QObject* parent = nullptr);
    ~TrayIconRow() override;

    // Shows every icon of the row, now and as they come.
    void show();
    // One icon per tile, each drawn when the tray asks, at the size and pixel ratio it asks, in
    // `ink`. Offered at `sides` times `ratios`.
    void setPictures(const std::vector<MenuBarTrayTile>& tiles, const TrayInk& ink, const std::set<int>& sides,
                     const std::set<qreal>& ratios);
    void setToolTip(const QString& text);

    // Where the tray shows an icon, once it has taken it in; nothing before or where it does not say.
    using PlaceOf = std::function<std::optional<QRect>(const QSystemTrayIcon& icon)>;
    // Hands the squares out in the order the tray shows the icons, left to right (top to bottom):
    // some trays put each new icon after the others, some (trayer) before them, which would show
    // the row backwards. Learnt from the first two icons the tray has placed, and checked at every
    // call; kept while fewer than two are placed.
    void followPlaces(const PlaceOf& placeOf);

    int count() const { return static_cast<int>(extras_.size()) + 1; }
    // Icon `index` of the row, 0 the lead.
    QSystemTrayIcon& icon(int index);
    // Where the tray put the icon clicked last (the lead's place before any click).
    QRect anchorGeometry() const;

signals:
    // A click, a double click or a middle click on any icon of the row.
    void activated(QSystemTrayIcon::ActivationReason reason);

private:
    void adopt(QSystemTrayIcon& icon);
    void showPictures();

    QSystemTrayIcon& lead_;
    std::vector<QSystemTrayIcon*> extras_;  // children of the row
    std::vector<QSystemTrayIcon*> spare_;   // hidden, for the row to grow into again
    QSystemTrayIcon* clicked_ = nullptr;
    bool visible_ = false;
    bool backwards_ = false;  // whether the tray puts each new icon before the others
    QString toolTip_;
    // What each icon shows now, so that an unchanged square is not handed to the tray again.
    struct Shown {
        size_t tile;                         // which square: squares on the line share their tiles
        std::vector<MenuBarTrayTile> tiles;  // the tile alone, or the whole row for a tile on the line
        TrayInk ink;
        std::set<int> sides;
        std::set<qreal> ratios;
        bool operator==(const Shown&) const = default;
    };
    std::vector<Shown> pictures_;  // by icon
    std::vector<MenuBarTrayTile> tiles_;
    TrayInk ink_;
    std::set<int> sides_;
    std::set<qreal> ratios_;
};
