#include "app/TrayController.h"

#include "app/DesktopSession.h"
#include "app/TrayIconRow.h"
#include "localization/LocalizedText.h"
#include "menubar/MenuBarState.h"
#include "platform/desktop/X11Embedding.h"
#include "ui/popover/MenuBarPopoverView.h"
#include "ui/popover/PopoverSettingsMenu.h"
#include "ui_style/LanguageController.h"
#include "ui_style/LocalizedRoot.h"
#include "viewmodel/QtWindowInspector.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QHideEvent>
#include <QImage>
#include <QKeyEvent>
#include <QMenu>
#include <QPalette>
#include <QPixmap>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>
#include <set>
#include <utility>
#include <vector>

namespace {
// A click on the icon while the panel is open first closes the popup (the press lands outside it);
// the click's own activation that follows must not open it again.
constexpr qint64 reopenGuardMs = 300;
constexpr int panelGap = 4;
constexpr int announcementMs = 10000;
}  // namespace

TrayPanelWindow::TrayPanelWindow(PanelStyle style, QWidget* parent)
    : QWidget(parent, style == PanelStyle::popup
                          ? Qt::Popup | Qt::FramelessWindowHint
                          : Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      style_(style) {
    setObjectName(QtWindowInspector::popoverWindowName);
    setWindowTitle(QStringLiteral("Vantorix"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

PanelStyle TrayPanelWindow::styleFor(const QString& platformName, bool waylandSession) {
    return DesktopSession::windowsAreWayland(platformName, waylandSession) ? PanelStyle::window : PanelStyle::popup;
}

void TrayPanelWindow::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    wasActive_ = false;
    if (!event->spontaneous()) emit hidden();
}

void TrayPanelWindow::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (style_ != PanelStyle::window || event->type() != QEvent::ActivationChange) return;
    // A compositor may show the window without giving it the focus: only a focus it had and lost
    // closes it, like a click outside a popup.
    if (isActiveWindow()) {
        wasActive_ = true;
    } else if (wasActive_ && isVisible()) {
        hide();
    }
}

void TrayPanelWindow::keyPressEvent(QKeyEvent* event) {
    if (style_ == PanelStyle::window && event->matches(QKeySequence::Cancel)) {
        hide();
        return;
    }
    QWidget::keyPressEvent(event);
}

TrayController::TrayController(MenuBarState& state, PopoverFactory makePopover,
                               PopoverSettingsMenu::Commands menuCommands, QObject* parent)
    : QObject(parent),
      state_(state),
      makePopover_(std::move(makePopover)),
      panel_(std::make_unique<TrayPanelWindow>(
          TrayPanelWindow::styleFor(QGuiApplication::platformName(), DesktopSession::isWayland()))),
      menu_(std::make_unique<QMenu>()),
      icon_(std::make_unique<QSystemTrayIcon>()),
      screenReadable_(!DesktopSession::windowsAreWayland(QGuiApplication::platformName(), DesktopSession::isWayland())) {
    connect(panel_.get(), &TrayPanelWindow::hidden, this, [this] { sinceHidden_.start(); });

    // Whole before the tray ever reads it, and never made again: its texts and marks follow what
    // they show in place, also while it is open.
    menuItems_ = new PopoverSettingsMenu::Items(*menu_, state_, LanguageController::shared(), std::move(menuCommands));
    using Items = PopoverSettingsMenu::Items;
    connect(&LanguageController::shared(), &LanguageController::changed, menuItems_, &Items::update);
    connect(&state_, &MenuBarState::activeMetricsChanged, menuItems_, &Items::update);
    connect(&state_, &MenuBarState::activeStyleChanged, menuItems_, &Items::update);
    icon_->setContextMenu(menu_.get());
    row_ = std::make_unique<TrayIconRow>(*icon_);
    connect(row_.get(), &TrayIconRow::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger) togglePopover();
    });
    connect(icon_.get(), &QSystemTrayIcon::messageClicked, this, &TrayController::openAnnouncedReport);
    connect(&state_, &MenuBarState::trayTilesChanged, this, &TrayController::updateIcon);
    readPlace_ = [this](const QSystemTrayIcon& icon) { return placeOf(icon); };
    readBackground_ = [this](const QRect& place) { return panelColour(place); };
    connect(&placementCheck_, &QTimer::timeout, this, &TrayController::checkPlacement);
    // The icons' windows are watched through the application: Qt makes them anew for each tray,
    // as the tray announces itself, and the tray may take them in before any look finds them.
    if (screenReadable_) QCoreApplication::instance()->installEventFilter(this);
    connect(&state_, &MenuBarState::labelTextChanged, this, [this] { row_->setToolTip(state_.labelText()); });
    updateIcon();
    row_->setToolTip(state_.labelText());
}

TrayController::~TrayController() = default;

MenuBarPopoverView* TrayController::popover() const {
    return root_ ? qobject_cast<MenuBarPopoverView*>(root_->content()) : nullptr;
}

void TrayController::buildPanel() {
    if (root_) return;
    root_ = new LocalizedRoot([makePopover = makePopover_]() -> QWidget* { return makePopover(); });
    panel_->layout()->addWidget(root_);
}

void TrayController::show() {
    row_->show();
    look(false);
    placementCheck_.start(lookMs_);
    // After the icons: a tray waits for nothing of the popover, which takes a moment to build.
    QTimer::singleShot(0, this, &TrayController::buildPanel);
}

void TrayController::trayAppeared() {
    place_.reset();
    background_.reset();
    readAtPlace_ = false;
    row_->forgetOrder();
    // Qt makes the icons' windows anew for the new tray once this event is done.
    if (std::exchange(lookQueued_, true)) return;
    QTimer::singleShot(0, this, [this] {
        lookQueued_ = false;
        lookAgainSoon();
    });
}

void TrayController::lookAgainSoon() {
    look(false);
    looks_ = 0;
    lookMs_ = placingLookMs;
    if (placementCheck_.isActive()) placementCheck_.start(lookMs_);
}

bool TrayController::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::Expose:
    case QEvent::Move:
    case QEvent::Resize: {
        if (!watched->isWindowType()) break;
        const std::vector<QWindow*> icons = iconWindows();
        if (std::find(icons.begin(), icons.end(), static_cast<QWindow*>(watched)) == icons.end()) break;
        // Before the window draws: the tray took it in (again), moved or resized it. Its square is
        // then the right one when it shows, and its colour is read where it went a look later
        // (what was read of the tray stands until then).
        place_.reset();
        lookAgainSoon();
        break;
    }
    default: break;
    }
    return QObject::eventFilter(watched, event);
}

void TrayController::setTrayReaders(PlaceReader place, BackgroundReader background, bool embedded) {
    readPlace_ = std::move(place);
    readBackground_ = std::move(background);
    embedded_ = embedded;
    row_->setPlacesTold(embedded_);
}

void TrayController::checkPlacement() { look(true); }

void TrayController::setColorScheme(platform::ColorScheme scheme) {
    scheme_ = scheme;
    if (currentInk() != drawnInk_) updateIcon();
}

int TrayController::lookIntervalMs() const {
    // Soon while the tray is yet to place the icon or to draw it where it went.
    if (!place_ || !readAtPlace_) return looks_ < placingLooks ? placingLookMs : settledLookMs;
    return looks_ < firstLooks ? firstLookMs : settledLookMs;
}

void TrayController::look(bool timed) {
    if (timed) msSinceRead_ += lookMs_;
    bool read = false;
    noteIconWindows();
    const std::optional<QRect> place = readPlace_(*icon_);
    if (place != place_) {
        // Placed, moved or gone: the background is read once the icon kept its place for a look.
        place_ = place;
        readAtPlace_ = false;
        looks_ = 0;
    } else if (place_ && (!readAtPlace_ || msSinceRead_ >= backgroundReadMs)) {
        if (!readAtPlace_) looks_ = -1;  // the slower looks count from the first read at a place
        background_ = readBackground_(*place_);
        readAtPlace_ = true;
        msSinceRead_ = 0;
        read = true;
    }
    ++looks_;
    lookMs_ = lookIntervalMs();
    if (placementCheck_.isActive() && placementCheck_.interval() != lookMs_) placementCheck_.setInterval(lookMs_);
    const int side = place_ ? std::min(place_->width(), place_->height()) : 0;
    row_->followPlaces(readPlace_);
    if (side != drawnSide_ || currentInk() != drawnInk_) updateIcon();
    if (takenIn() != takenIn_) {
        takenIn_ = !takenIn_;
        emit takenInChanged();
    }
    // Told once the pictures of what was read are the icons'.
    if (read && readNote_) readNote_(*place_, background_);
}

void TrayController::togglePopover() {
    if (panel_->isVisible()) {
        panel_->hide();
        return;
    }
    if (sinceHidden_.isValid() && sinceHidden_.elapsed() < reopenGuardMs) return;
    buildPanel();
    panel_->adjustSize();
    // A window that cannot place itself has no use for a position (nor a pointer position to take
    // it from): the compositor places it.
    if (panel_->style() == PanelStyle::popup) {
        const QPoint cursor = QCursor::pos();
        QScreen* screen = QGuiApplication::screenAt(cursor);
        if (!screen) screen = QGuiApplication::primaryScreen();
        const QRect available = screen ? screen->availableGeometry() : QRect(0, 0, 1920, 1080);
        panel_->move(panelPosition(row_->anchorGeometry(), cursor, panel_->size(), available));
    }
    panel_->show();
    panel_->raise();
    panel_->activateWindow();
}

QPoint TrayController::panelPosition(const QRect& iconGeometry, const QPoint& cursor, const QSize& panelSize,
                                     const QRect& screen) {
    const bool hasIcon = iconGeometry.isValid() && !iconGeometry.isEmpty();
    const QPoint anchor = hasIcon ? QPoint(iconGeometry.center().x(), iconGeometry.bottom() + 1) : cursor;
    int x = anchor.x() - panelSize.width() / 2;
    int y = anchor.y() + panelGap;
    // A tray at the bottom of the screen: open upwards.
    if (y + panelSize.height() > screen.bottom() + 1) {
        const int top = hasIcon ? iconGeometry.top() : cursor.y();
        y = top - panelGap - panelSize.height();
    }
    x = std::clamp(x, screen.left(), std::max(screen.left(), screen.right() + 1 - panelSize.width()));
    y = std::clamp(y, screen.top(), std::max(screen.top(), screen.bottom() + 1 - panelSize.height()));
    return {x, y};
}

void TrayController::announceExport(const QString& text, bool failed, const std::optional<QString>& report) {
    announcedReport_ = report;
    QString message = text;
    if (report) message += u'\n' + L(QStringLiteral("直接打开报告"));
    icon_->showMessage(L(QStringLiteral("Vantorix")), message,
                       failed ? QSystemTrayIcon::Warning : QSystemTrayIcon::Information, announcementMs);
}

void TrayController::openAnnouncedReport() {
    // One click, one opening: a later click on a stale notification does nothing.
    const std::optional<QString> report = std::exchange(announcedReport_, std::nullopt);
    if (!report || !openReport_ || openReport_(*report)) return;
    icon_->showMessage(L(QStringLiteral("Vantorix")), L(QStringLiteral("无法打开报告文件。")), QSystemTrayIcon::Warning,
                       announcementMs);
}

TrayInk TrayController::currentInk() const {
    // A background read before the icon had its place says nothing of the tray. In a tray that can
    // be read, only what was read of it counts: until then the halo reads on whatever it is.
    const std::optional<QColor> panel = place_ ? background_ : std::nullopt;
    const bool trayToRead = embedded_;
    return TrayInk::choose(panel, trayToRead ? platform::ColorScheme::unknown : scheme_, QApplication::palette());
}

std::optional<QColor> TrayController::panelColour(const QRect& geometry) const {
    if (!geometry.isValid() || geometry.height() < 2) return std::nullopt;
    QScreen* screen = QGuiApplication::screenAt(geometry.center());
    if (!screen) return std::nullopt;
    const QRect area = geometry.intersected(screen->geometry());
    const QPixmap grab = screen->grabWindow(0, area.x() - screen->geometry().x(), area.y() - screen->geometry().y(),
                                            area.width(), area.height());
    if (grab.isNull()) return std::nullopt;
    // The lead icon's picture as the tray shows it there: the part of the grab that is ours.
    const QImage picture = icon_->icon().pixmap(area.size(), grab.devicePixelRatio()).toImage();
    return backgroundAround(grab.toImage(), picture);
}

std::optional<QColor> TrayController::backgroundAround(const QImage& shot, const QImage& picture) {
    if (shot.isNull()) return std::nullopt;
    const QImage mask = picture.isNull() ? QImage()
                                         : picture.convertToFormat(QImage::Format_ARGB32)
                                               .scaled(shot.size(), Qt::IgnoreAspectRatio, Qt::FastTransformation);
    std::vector<QColor> bare;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            if (mask.isNull() || qAlpha(mask.pixel(x, y)) == 0) bare.push_back(shot.pixelColor(x, y));
    // A few stray pixels say nothing of the tray.
    if (bare.size() < 8) return std::nullopt;
    const auto middle = bare.begin() + static_cast<std::ptrdiff_t>(bare.size() / 2);
    std::nth_element(bare.begin(), middle, bare.end(),
                     [](const QColor& a, const QColor& b) { return a.lightnessF() < b.lightnessF(); });
    return *middle;
}

std::vector<QWindow*> TrayController::iconWindows() const {
    // Qt counts a window a tray took in as no top-level window: any window of ours without a parent,
    // the size of an icon. Nothing else of ours is that small.
    std::set<std::pair<int, int>> sizes;
    for (int index = 0; index < row_->count(); ++index) {
        const QRect geometry = row_->icon(index).geometry();
        if (geometry.isValid() && !geometry.isEmpty()) sizes.emplace(geometry.width(), geometry.height());
    }
    std::vector<QWindow*> windows;
    for (QWindow* window : QGuiApplication::allWindows())
        if (!window->parent() && window->isVisible() && window->handle() && sizes.count({window->width(), window->height()}))
            windows.push_back(window);
    return windows;
}

bool TrayController::takenIn() const {
    for (const QWindow* window : iconWindows())
        if (platform::x11WindowIsEmbedded(window->winId()).value_or(false)) return true;
    return false;
}

std::optional<QRect> TrayController::placeOf(const QSystemTrayIcon& icon) const {
    if (!screenReadable_) return std::nullopt;
    const QRect geometry = icon.geometry();
    if (!geometry.isValid() || geometry.isEmpty()) return std::nullopt;
    // Qt's XEmbed icon is a window of its own that sits at the screen's corner until the tray takes
    // it in; what is there before says nothing of the tray. Only this icon's window counts (the one
    // where Qt places it, as the window system has it now): an icon just added to the row is not
    // yet taken in while the others are. No other window of ours is reparented there: a window
    // manager frames only managed windows, which never sit exactly on an icon.
    bool waits = false, found = false;
    for (const QWindow* window : iconWindows()) {
        if (QRect(window->mapToGlobal(QPoint(0, 0)), window->size()) != geometry) continue;
        found = true;
        if (platform::x11WindowIsEmbedded(window->winId()).value_or(true)) return geometry;
        waits = true;
    }
    // Just taken in, Qt may still show the icon where it was: its window is elsewhere by now.
    if (!found && embedded_) return std::nullopt;
    return waits ? std::nullopt : std::optional<QRect>(geometry);
}

void TrayController::noteIconWindows() {
    if (!screenReadable_) return;
    // An icon with a place on screen has a window of its own (XEmbed); a StatusNotifier host gives
    // none.
    const QRect lead = icon_->geometry();
    embedded_ = embedded_ || (lead.isValid() && !lead.isEmpty());
    row_->setPlacesTold(embedded_);
}

std::set<int> TrayController::pictureSides(int placedSide) {
    if (placedSide > 0) return {placedSide};
    return {16, 22, 24, 32, 48};
}

void TrayController::updateIcon() {
    const int icons = row_->count();
    // Both from the last look: a new value of the label reads nothing from the screen.
    drawnInk_ = currentInk();
    drawnSide_ = place_ ? std::min(place_->width(), place_->height()) : 0;
    // Offered for the size the tray gave the icon, where it says, else for the usual tray sizes, each
    // at the screens' pixel ratios: a picture scaled by the tray would blur its few pixels.
    std::set<qreal> ratios{1, 2};
    for (const QScreen* screen : QGuiApplication::screens()) ratios.insert(screen->devicePixelRatio());
    row_->setPictures(state_.trayTiles(), drawnInk_, pictureSides(drawnSide_), ratios);
    if (row_->count() == icons) return;
    // The row's order is looked at again soon wherever the tray puts the new icon.
    looks_ = 0;
    lookMs_ = placingLookMs;
    if (placementCheck_.isActive()) placementCheck_.start(lookMs_);
}
