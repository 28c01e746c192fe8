/*
 * Shows the outcome of the last action and offers to open an exported report or its folder. New
 * statuses, reports and failed links change a few fields, from which apply() derives symbol,
 * colours, text and the links' visibility. The status is held twice, as last given and as now on
 * screen; the two part when a link fails and meet again at the next setStatus().
 */
#include "ui/dashboard/DashboardStatusBar.h"

#include "ui/common/Buttons.h"
#include "ui/common/TextLabel.h"
#include "ui/common/Widgets.h"
#include "ui_style/DashPalette.h"

#include <QDesktopServices>
#include <QEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QPainter>
#include <QUrl>

ReportFileActions ReportFileActions::desktop() {
    return ReportFileActions{
        [](const QString& path) { return QDesktopServices::openUrl(QUrl::fromLocalFile(path)); },
        // Linux file managers have no common "select this file" request everywhere: open its folder.
        [](const QString& path) {
            return QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
        }};
}

DashboardStatusBar::DashboardStatusBar(ReportFileActions actions, QWidget* parent)
    : QWidget(parent), actions_(std::move(actions)) {
    setObjectName(QStringLiteral("status.bar"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(20, 7, 20, 7);
    row->setSpacing(10);

    icon_ = new SymbolView(QStringLiteral("checkmark.circle"), iconSize, DashPalette::tertiaryText(), this);
    message_ = new TextLabel(DashPalette::secondaryText(), AppFont::font(11), this);
    message_->setElideMode(Qt::ElideMiddle);
    message_->setObjectName(QStringLiteral("status.message"));
    message_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);

    auto* open = new LinkButton(AppFont::font(11, QFont::Medium), this);
    // Link texts are translated once, here. apply() does not renew them, so they follow a change
    // of language only when the bar is built again.
    open->setText(L(QStringLiteral("直接打开报告")));
    auto* reveal = new LinkButton(AppFont::font(11, QFont::Medium), this);
    reveal->setText(L(QStringLiteral("在访达中显示")));
    openLink_ = open;
    revealLink_ = reveal;
    // The untranslated key is passed on, since runLink() stores it as a LocalizedText that is
    // resolved when shown.
    connect(open, &QAbstractButton::clicked, this,
            [this] { runLink(actions_.open, QStringLiteral("无法打开报告文件。")); });
    connect(reveal, &QAbstractButton::clicked, this,
            [this] { runLink(actions_.reveal, QStringLiteral("无法在文件管理器中显示报告。")); });

    time_ = new TextLabel(DashPalette::tertiaryText(), AppFont::font(11, QFont::Normal, true), this);
    time_->setObjectName(QStringLiteral("status.time"));

    row->addWidget(icon_);
    row->addWidget(message_);
    row->addWidget(open);
    row->addWidget(reveal);
    row->addStretch(1);
    row->addWidget(time_);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    apply();
}

void DashboardStatusBar::setStatus(const DashboardStatus& status) {
    // Equality with the last given status is not enough to skip: after a failed link shown_
    // differs from given_, and giving the same success once more has to replace the failure.
    if (status == given_ && shown_ == given_) return;
    given_ = status;
    shown_ = status;
    apply();
}

void DashboardStatusBar::setReport(const HealthReport& report) {
    const QString time = report.pending ? QStringLiteral("–") : report.timestamp;
    time_->setText(L(QStringLiteral("更新: %@"), {LocalizedArg::string(time)}));
    // The time is already set; the rest depends on the report only through this flag, so apply()
    // runs just when it flips.
    if (report.pending == pending_) return;
    pending_ = report.pending;
    apply();
}

QString DashboardStatusBar::iconName() const { return icon_->name(); }

void DashboardStatusBar::apply() {
    const bool ok = shown_.success;
    const QString symbol = ok ? QStringLiteral("checkmark.circle") : QStringLiteral("exclamationmark.triangle.fill");
    icon_->setSymbol(symbol, ok ? DashPalette::tertiaryText() : DashPalette::warning());
    message_->setColor(ok ? DashPalette::secondaryText() : DashPalette::warning());
    // Only the untouched default status gives way to the reading text. The outcome of an action
    // stays readable even while the report is pending.
    const QString text = pending_ && shown_ == DashboardStatus{} ? L(QStringLiteral("正在读取本机状态…"))
                                                                  : shown_.message.resolved();
    message_->setText(text);
    message_->setToolTip(UiText::plainToolTip(text));
    const bool links = shown_.reportPath.has_value();
    openLink_->setVisible(links);
    revealLink_->setVisible(links);
}

void DashboardStatusBar::runLink(const std::function<bool(const QString&)>& action, const QString& failureKey) {
    if (!shown_.reportPath) return;
    // The action gets a path of its own, which stays valid even if the call leads back to
    // setStatus() and replaces shown_.
    const QString path = *shown_.reportPath;
    // An empty function counts as a refusal, the same as a false result.
    if (action && action(path)) return;
    // The desktop refused: say so rather than leave the last success standing.
    shown_.message = LocalizedText::key(failureKey);
    // reportPath is kept, so both links stay visible and can be tried again; given_ is left alone,
    // which lets setStatus() notice the difference.
    shown_.success = false;
    apply();
    emit linkFailed(shown_.message);
}

void DashboardStatusBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), DashPalette::header().resolved());
    painter.fillRect(QRect(0, 0, width(), 1), DashPalette::divider().resolved());
}

void DashboardStatusBar::changeEvent(QEvent* event) {
    // paintEvent() resolves its colours on each run, so a repaint is enough to pick up the new
    // palette.
    if (event->type() == QEvent::PaletteChange) update();
    QWidget::changeEvent(event);
}
