/*
 * Builds the header's controls: the button whose menu picks the menu-bar metrics and style, the
 * button that opens the about popover, and the joined export and refresh buttons. Menu choices and
 * the export and refresh clicks leave as signals, and the menu's marks are read from MenuBarState
 * each time it is filled. The about button handles its click itself: it creates, places and closes
 * the popover. The menu button and the group buttons paint themselves, so the sizes in sizeHint()
 * and the offsets in paintEvent() have to change together.
 */
#include "ui/dashboard/HeaderControls.h"

#include "localization/LocalizedText.h"
#include "menubar/MenuBarState.h"
#include "report/AppVersionHelper.h"
#include "ui/common/DetachedMenu.h"
#include "ui/common/TextLabel.h"
#include "ui/common/Widgets.h"
#include "ui_style/DashPalette.h"
#include "ui_style/HeaderControlStyle.h"
#include "ui_style/MenuChoice.h"
#include "ui_style/SymbolIcons.h"

#include <QActionGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QSysInfo>
#include <QTextEdit>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace HeaderControls {

// Empties the menu and builds it again from the state, so it can be called repeatedly on one menu.
// Metrics are independent checks, and several can be on at once; the styles share one action
// group, so that choosing one replaces another.
void fillMenuBarMenu(QMenu& menu, const MenuBarState& state, const MenuCommands& commands) {
    menu.clear();
    // clear() removes the actions but knows nothing of action groups, so those of an earlier fill
    // need this step of their own.
    MenuChoice::forgetGroups(menu);
    menu.addSection(UiText::menuText(L(QStringLiteral("菜单栏显示"))));
    const std::vector<MenuBarMetric>& active = state.activeMetrics();
    for (const MenuBarMetric metric : allMenuBarMetrics) {
        const bool on = std::find(active.begin(), active.end(), metric) != active.end();
        QAction* item = MenuChoice::add(menu, title(metric).resolved(), on);
        // The command is copied into the handler, because `commands` may be a temporary that is
        // gone before the item is chosen. An empty command makes the item do nothing.
        QObject::connect(item, &QAction::triggered, &menu, [toggle = commands.toggleMetric, metric] {
            if (toggle) toggle(metric);
        });
    }
    menu.addSeparator();
    menu.addSection(UiText::menuText(L(QStringLiteral("菜单栏排版样式"))));
    QActionGroup* styles = MenuChoice::oneOf(menu);
    for (const MenuBarStyle style : allMenuBarStyles) {
        QAction* item = MenuChoice::add(menu, title(style).resolved(), style == state.activeStyle(), styles);
        QObject::connect(item, &QAction::triggered, &menu, [set = commands.setStyle, style] {
            if (set) set(style);
        });
    }
}

}  // namespace HeaderControls

namespace {

constexpr int kSymbolPixels = 11;
constexpr int kLabelSpacing = 4;
constexpr QMargins kPillPadding{8, 4, 8, 4};
constexpr int kAboutPadding = 14;

}  // namespace

MenuBarModeButton::MenuBarModeButton(const MenuBarState& state, QWidget* parent)
    : QToolButton(parent), state_(state), menu_(new QMenu(this)), hover_(new ButtonHover(*this)) {
    setObjectName(QStringLiteral("menubar.mode.picker"));
    setFont(AppFont::font(11, QFont::Medium));
    setText(L(QStringLiteral("菜单栏显示")));
    setToolTip(UiText::plainToolTip(text()));
    setPopupMode(QToolButton::InstantPopup);
    setMenu(menu_);
    setFocusPolicy(Qt::TabFocus);
    // Refilled just before each opening, so the marks show the state of that moment and not that
    // of the construction.
    connect(menu_, &QMenu::aboutToShow, this, &MenuBarModeButton::refillMenu);
    refillMenu();
}

void MenuBarModeButton::refillMenu() {
    HeaderControls::fillMenuBarMenu(
        *menu_, state_,
        {[this](MenuBarMetric metric) { emit metricToggleRequested(metric); },
         [this](MenuBarStyle style) { emit styleRequested(style); }});
}

QSize MenuBarModeButton::sizeHint() const {
    const QFontMetrics fm(font());
    // Text 60 wide in a font 14 high gives 8 + 11 + 4 + 60 + 8 = 91 by 4 + 14 + 4 = 22.
    return {kPillPadding.left() + kSymbolPixels + kLabelSpacing + fm.horizontalAdvance(text()) + kPillPadding.right(),
            kPillPadding.top() + std::max(fm.height(), kSymbolPixels) + kPillPadding.bottom()};
}

void MenuBarModeButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    HeaderControlStyle::paintBackground(painter, QRectF(rect()), DashPalette::controlBg().resolved(), Qt::transparent);
    const QColor color = DashPalette::secondaryText().resolved();
    const QRect inner = rect().marginsRemoved(kPillPadding);
    // center() of an integer rectangle is a pixel index, so half a pixel is added; with the odd
    // symbol size the square then starts on a whole pixel. For rows 4 to 17 the centre is 10, and
    // 10 - 5.5 + 0.5 puts the top at 5.
    SymbolIcons::paint(painter, QStringLiteral("menubar.rectangle"),
                       QRectF(inner.left(), inner.center().y() - kSymbolPixels / 2.0 + 0.5, kSymbolPixels, kSymbolPixels),
                       color);
    painter.setFont(font());
    painter.setPen(color);
    painter.drawText(inner.adjusted(kSymbolPixels + kLabelSpacing, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, text());
    hover_->paintFocusRing(painter, QRectF(rect()), HeaderControlStyle::cornerRadius);
}

// Leaves appIcon and breakdown at their defaults; the popover leaves the icon out when it is null.
AboutInfo AboutInfo::current() {
    AboutInfo info;
    info.shortVersion = AppVersionHelper::shortVersion();
    info.buildVersion = AppVersionHelper::buildVersion();
    info.hostName = QSysInfo::machineHostName();
    info.systemVersion = AppVersionHelper::osVersion();
    return info;
}

// Stacks the content at a fixed width and then fixes the height it needs, so the size is final
// before the popover is shown and AboutButton can place it by its width. Qt::Popup closes it on a
// press outside, and closing deletes it, so one popover serves one opening.
AboutPopover::AboutPopover(const AboutInfo& info, QWidget* parent) : QFrame(parent, Qt::Popup) {
    setObjectName(QStringLiteral("about.popover"));
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedWidth(popoverWidth);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(kAboutPadding, kAboutPadding, kAboutPadding, kAboutPadding);
    column->setSpacing(8);

    auto* top = new QHBoxLayout;
    top->setSpacing(10);
    if (!info.appIcon.isNull()) {
        auto* icon = new QLabel(this);
        icon->setObjectName(QStringLiteral("about.icon"));
        icon->setPixmap(info.appIcon.pixmap(32, 32));
        icon->setFixedSize(32, 32);
        top->addWidget(icon);
    }
    auto* names = new QVBoxLayout;
    names->setSpacing(2);
    names->addWidget(new TextLabel(DashPalette::primaryText(), AppFont::font(13, QFont::DemiBold), this));
    // Reaches back for the label added just above, so the name must stay the first item and a
    // TextLabel: the cast checks nothing.
    static_cast<TextLabel*>(names->itemAt(0)->widget())->setText(QStringLiteral("Vantorix"));
    version_ = new TextLabel(DashPalette::secondaryText(), AppFont::font(11, QFont::Normal, true), this);
    version_->setText(QStringLiteral("v") + info.shortVersion + QStringLiteral(" · Build ") + info.buildVersion);
    names->addWidget(version_);
    top->addLayout(names, 1);
    column->addLayout(top);

    column->addWidget(new Divider(this));

    // The popover is built each time it opens, so its colours are those of the appearance then.
    // The host line can be selected and copied; a host name too long for a line breaks anywhere.
    const int textWidth = popoverWidth - 2 * kAboutPadding;
    auto* host = new QTextEdit(this);
    host->setObjectName(QStringLiteral("about.host"));
    host->setReadOnly(true);
    host->setTextInteractionFlags(Qt::TextSelectableByMouse);
    host->setFrameShape(QFrame::NoFrame);
    host->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    host->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    host->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    host->viewport()->setAutoFillBackground(false);
    host->setFont(AppFont::font(11));
    QPalette palette = host->palette();
    palette.setColor(QPalette::Text, DashPalette::secondaryText().resolved());
    host->setPalette(palette);
    host->document()->setDocumentMargin(0);
    host->setPlainText(L(QStringLiteral("主机: %@ · %@"),
                         {LocalizedArg::string(info.hostName), LocalizedArg::string(info.systemVersion)}));
    // A fixed wrap width lets the document be laid out before the widget has its size. Font,
    // margin, text and width all have to be set before the height is read below; 27.2 is rounded
    // up to 28 so that the last line is not cut, as there is no scroll bar to reach it.
    host->setLineWrapMode(QTextEdit::FixedPixelWidth);
    host->setLineWrapColumnOrWidth(textWidth);
    host->setFixedSize(textWidth, int(std::ceil(host->document()->size().height())));
    host_ = host;
    column->addWidget(host);

    // The issue's text, if any, and the breakdown below it, each line whole.
    auto* breakdown = new TextLabel(DashPalette::secondaryText(), AppFont::font(11), this);
    breakdown->setMaxLines(8);
    breakdown->setObjectName(QStringLiteral("about.breakdown"));
    breakdown->setText(info.breakdown);
    column->addWidget(breakdown);

    auto* contact = new TextLabel(DashPalette::accent(), AppFont::font(10), this);
    contact->setObjectName(QStringLiteral("about.contact"));
    contact->setText(HeaderControls::contactLine);
    column->addWidget(contact);
    // As high as its content needs at its own width.
    setFixedHeight(heightForWidth(popoverWidth));
}

QString AboutPopover::hostLine() const { return host_->toPlainText(); }
QString AboutPopover::versionLine() const { return version_->text(); }

void AboutPopover::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), DashPalette::window().resolved());
    painter.setPen(DashPalette::cardStroke().resolved());
    // A one-pixel outline reaches one pixel beyond the rectangle it is given, so a popover 100
    // wide draws a rectangle of 99 to keep the right and bottom edges visible.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

AboutButton::AboutButton(QWidget* parent)
    : IconButton(QStringLiteral("info.circle"), {.symbolSide = 14}, parent), info_(AboutInfo::current()) {
    setObjectName(QStringLiteral("about.button"));
    const QString name = L(QStringLiteral("关于 Vantorix"));
    setToolTip(UiText::plainToolTip(name));
    setAccessibleName(name);  // the symbol alone says nothing
    setFixedSize(22, 22);
    connect(this, &QAbstractButton::clicked, this, &AboutButton::toggle);
}

bool AboutButton::isPopoverShown() const { return popover_ && popover_->isVisible(); }

// Closes a popover that is on screen; otherwise builds a new one, since a closed one is deleted.
void AboutButton::toggle() {
    if (isPopoverShown()) {
        popover_->close();
        return;
    }
    popover_ = new AboutPopover(info_, window());
    DetachedMenu::closeWithWindow(*popover_);
    // Below the button, its right edge under the button's, kept on the screen.
    const QPoint anchor = mapToGlobal(QPoint(width(), height() + 4));
    popover_->move(anchor.x() - popover_->width(), anchor.y());
    popover_->show();
}

// An empty title makes a button of the symbol alone; sizeHint() and paintEvent() both branch on
// it.
GroupButton::GroupButton(QString symbol, QString title, QWidget* parent)
    : HoverButton(parent), symbol_(std::move(symbol)) {
    setText(title);
    setFont(AppFont::font(12));
}

QSize GroupButton::sizeHint() const {
    if (text().isEmpty()) return {28, 24};
    const QFontMetrics fm(font());
    return {10 + kSymbolPixels + 5 + fm.horizontalAdvance(text()) + 10, 24};
}

// Pressed is tested before hovered, since a button held down usually has the pointer over it too.
// Transparent leaves the group's background visible.
QColor GroupButton::fillColor() const {
    if (isDown()) return DashPalette::controlBg().resolved();
    if (hovered()) return DashPalette::rowHover().resolved();
    return Qt::transparent;
}

QColor GroupButton::labelColor() const {
    return (isDown() ? DashPalette::secondaryText() : DashPalette::primaryText()).resolved();
}

void GroupButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (QWidget* group = parentWidget()) {
        // The fills end at the group's rounded corners.
        QPainterPath outline;
        // The outline is the group's, one pixel in so that its border stays visible, moved into
        // this button's coordinates. For a refresh button at x = 87 the left edge lies at 1 - 87 =
        // -86, so that button's left side stays square and its right corners are cut.
        outline.addRoundedRect(QRectF(group->rect()).adjusted(1, 1, -1, -1).translated(-QPointF(pos())), ActionGroup::cornerRadius,
                               ActionGroup::cornerRadius);
        painter.setClipPath(outline);
    }
    painter.fillRect(rect(), fillColor());
    painter.setClipping(false);
    const QColor color = labelColor();
    if (text().isEmpty()) {
        SymbolIcons::paint(painter, symbol_, QRectF(rect()).adjusted(8, 6.5, -8, -6.5), color, SymbolIcons::Weight::medium);
    } else {
    const QRect inner = rect().adjusted(10, 0, -10, 0);
    SymbolIcons::paint(painter, symbol_,
                       QRectF(inner.left(), inner.center().y() - kSymbolPixels / 2.0 + 0.5, kSymbolPixels, kSymbolPixels),
                       color);
        painter.setFont(font());
        painter.setPen(color);
        painter.drawText(inner.adjusted(kSymbolPixels + 5, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, text());
    }
    paintFocusRing(painter, ActionGroup::cornerRadius - 1);
}

ActionGroup::ActionGroup(QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    export_ = new GroupButton(QStringLiteral("square.and.arrow.up"), L(QStringLiteral("导出报告")), this);
    export_->setObjectName(QStringLiteral("action.export"));
    export_->setToolTip(UiText::plainToolTip(L(QStringLiteral("导出桌面 HTML 报告"))));
    refresh_ = new GroupButton(QStringLiteral("arrow.clockwise"), QString(), this);
    refresh_->setObjectName(QStringLiteral("action.refresh"));
    refresh_->setToolTip(UiText::plainToolTip(L(QStringLiteral("刷新"))));
    refresh_->setAccessibleName(L(QStringLiteral("刷新")));  // a symbol alone
    // A plain widget that paints nothing; paintEvent() below finds it by its object name and fills
    // its place, so the name has to match there.
    auto* divider = new QWidget(this);
    divider->setObjectName(QStringLiteral("action.divider"));
    divider->setFixedSize(1, 16);
    Accessibility::setRole(divider, QAccessible::Separator);
    row->addWidget(export_);
    row->addWidget(divider, 0, Qt::AlignVCenter);
    row->addWidget(refresh_);
    connect(export_, &QAbstractButton::clicked, this, &ActionGroup::exportRequested);
    connect(refresh_, &QAbstractButton::clicked, this, &ActionGroup::refreshRequested);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// A parent paints before its children, so the buttons' hover and pressed fills land on top of this
// background.
void ActionGroup::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    HeaderControlStyle::paintBackground(painter, QRectF(rect()), DashPalette::controlBg().resolved(),
                                        DashPalette::cardStroke().resolved());
    if (const QWidget* divider = findChild<QWidget*>(QStringLiteral("action.divider"))) {
        painter.fillRect(divider->geometry(), DashPalette::divider().resolved());
    }
}
