/*
 * Lets the user pick the first and last day of a range in a popup and keeps the two as points in
 * time. open() loads a range through setRange(), an edit of either field passes through
 * dateEdited() into start_ or end_, and updateValidity() then shows or hides the warning and
 * switches the apply button. apply() sends the pair out and hides the popup. The constructor sets
 * no texts, so retranslate() has to run before the editor is shown.
 */
#include "ui/timeline/CustomRangeEditor.h"

#include "localization/L10n.h"
#include "ui/common/DetachedMenu.h"
#include "ui/common/TextLabel.h"
#include "ui/common/Widgets.h"
#include "ui/timeline/LagChartStyle.h"
#include "ui/timeline/LagTimelineModel.h"
#include "ui_style/AppFont.h"
#include "ui_style/DashPalette.h"

#include <QApplication>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QTimeZone>
#include <QVBoxLayout>

namespace {

// Filling the fields, reading them back and checking the range all use this one zone; with
// different zones a time near midnight could land on another day.
QTimeZone zone() {
    return QTimeZone::systemTimeZone();
}

}  // namespace

// end_ copies start_, which works because start_ is declared first and so is initialised first.
CustomRangeEditor::CustomRangeEditor(QWidget* window)
    : QFrame(window, Qt::Popup), start_(QDateTime::currentDateTimeUtc()), end_(start_) {
    setObjectName(QStringLiteral("timeline.custom"));
    setFixedWidth(340);
    setFrameShape(QFrame::StyledPanel);
    DetachedMenu::closeWithWindow(*this);
    auto* editor = new QVBoxLayout(this);
    editor->setContentsMargins(20, 20, 20, 20);
    editor->setSpacing(16);
    title_ = new TextLabel(DashPalette::primaryText(), AppFont::font(13, QFont::DemiBold),
                           TextLabel::Sizing::textBox, this);
    editor->addWidget(title_);
    // dateField() appends to the layout installed above, so the order of these calls is the order
    // on screen.
    startEdit_ = dateField(QStringLiteral("timeline.custom.start"), startTitle_);
    endEdit_ = dateField(QStringLiteral("timeline.custom.end"), endTitle_);
    // Each lambda passes its own member by reference, so one handler serves both dates.
    connect(startEdit_, &QDateEdit::dateChanged, this, [this](QDate d) { dateEdited(start_, d); });
    connect(endEdit_, &QDateEdit::dateChanged, this, [this](QDate d) { dateEdited(end_, d); });
    invalid_ = new TextLabel(SystemColors::orange(), AppFont::font(11, QFont::Normal),
                             TextLabel::Sizing::textBox, this);
    invalid_->setObjectName(QStringLiteral("timeline.custom.invalid"));
    editor->addWidget(invalid_);
    auto* buttons = new QHBoxLayout;
    const auto button = [this](const QString& id) {
        auto* b = new QPushButton(this);
        b->setObjectName(id);
        b->setCursor(Qt::PointingHandCursor);
        return b;
    };
    cancel_ = button(QStringLiteral("timeline.custom.cancel"));
    QPushButton* apply = button(QStringLiteral("timeline.custom.apply"));
    // setDefault() belongs to QPushButton, while the member is a plain QAbstractButton, hence the
    // local pointer.
    apply->setDefault(true);
    apply_ = apply;
    // Outside a dialog a default button does not take Return: the editor passes it on itself.
    installEventFilter(this);
    cancel_->setShortcut(QKeySequence(Qt::Key_Escape));
    connect(cancel_, &QAbstractButton::clicked, this, &CustomRangeEditor::cancel);
    connect(apply_, &QAbstractButton::clicked, this, &CustomRangeEditor::apply);
    buttons->addWidget(cancel_);
    buttons->addStretch(1);
    buttons->addWidget(apply_);
    editor->addLayout(buttons);
}

// A date field under its title.
QDateEdit* CustomRangeEditor::dateField(const QString& id, TextLabel*& title) {
    auto* field = new QVBoxLayout;
    field->setSpacing(6);
    title = new TextLabel(DashPalette::secondaryText(), AppFont::font(12, QFont::Normal),
                          TextLabel::Sizing::textBox, this);
    title->setObjectName(id + QStringLiteral(".title"));
    auto* edit = new QDateEdit(this);
    edit->setObjectName(id);
    edit->setCalendarPopup(true);
    edit->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    field->addWidget(title);
    field->addWidget(edit);
    // The cast holds because the constructor installs a QVBoxLayout before it calls this.
    static_cast<QVBoxLayout*>(layout())->addLayout(field);
    return edit;
}

void CustomRangeEditor::dateEdited(QDateTime& target, QDate date) {
    // Keep the time of day as picked before; only the day changes.
    const QDateTime local = target.toTimeZone(zone());
    // In a zone eight hours ahead of UTC, a stored 16:30 on the 5th is 00:30 on the 6th locally.
    // Picking the 10th gives 00:30 on the 10th there, stored as 16:30 UTC on the 9th.
    target = QDateTime(date, local.time(), zone()).toUTC();
    updateValidity();
}

void CustomRangeEditor::open(const QWidget& anchor, const QDateTime& start, const QDateTime& end) {
    // The range goes in before the popup is shown, so the fields, the warning and the size are
    // settled when it appears 4 pixels below the anchor.
    setRange(start, end);
    adjustSize();
    move(anchor.mapToGlobal(QPoint(0, anchor.height() + 4)));
    show();
}

void CustomRangeEditor::setRange(const QDateTime& start, const QDateTime& end) {
    start_ = start;
    end_ = end;
    // Taken afresh each time, so an editor kept past midnight accepts the new day.
    const QDate today = QDateTime::currentDateTime().toTimeZone(zone()).date();
    for (QDateEdit* edit : {startEdit_, endEdit_}) {
        // A new maximum can pull the field's date back and emit dateChanged, which would overwrite
        // the range just stored.
        const QSignalBlocker block(edit);
        edit->setMaximumDate(today);
    }
    {
        // Blocked so that filling the field is not taken for an edit by the user; the braces end
        // the block.
        const QSignalBlocker block(startEdit_);
        startEdit_->setDate(start.toTimeZone(zone()).date());
    }
    {
        const QSignalBlocker block(endEdit_);
        endEdit_->setDate(end.toTimeZone(zone()).date());
    }
    // With the signals blocked no edit handler ran, so the check is made here.
    updateValidity();
}

bool CustomRangeEditor::isValid() const {
    return LagTimeline::isCustomRangeValid(start_, end_, zone());
}

void CustomRangeEditor::apply() {
    // Callers can reach this without the button, so the disabled state alone would not keep an
    // invalid range back.
    if (!isValid()) return;
    emit applied(start_, end_);
    hide();
}

// The edited dates stay in start_ and end_ until the next setRange() or reset().
void CustomRangeEditor::cancel() {
    hide();
}

// Only the stored dates change; the fields and the warning follow at the next setRange().
void CustomRangeEditor::reset() {
    hide();
    start_ = QDateTime::currentDateTimeUtc();
    end_ = start_;
}

void CustomRangeEditor::retranslate() {
    title_->setText(L(QStringLiteral("自定义范围")));
    startTitle_->setText(L(QStringLiteral("开始日期")));
    endTitle_->setText(L(QStringLiteral("结束日期")));
    // Each field is read by the title above it.
    startEdit_->setAccessibleName(startTitle_->text());
    endEdit_->setAccessibleName(endTitle_->text());
    invalid_->setText(L(QStringLiteral("结束日期不能早于开始日期")));
    cancel_->setText(L(QStringLiteral("取消")));
    apply_->setText(L(QStringLiteral("应用范围")));
    // The locale reaches the calendar's month and day names; the fields keep their fixed display
    // format.
    const QLocale pickerLocale = L10n::shared().locale();
    startEdit_->setLocale(pickerLocale);
    endEdit_->setLocale(pickerLocale);
}

void CustomRangeEditor::updateValidity() {
    const bool valid = isValid();
    invalid_->setVisible(!valid);
    apply_->setEnabled(valid);
    // Grows for the caption and gives the room back when it goes.
    adjustSize();
}

bool CustomRangeEditor::eventFilter(QObject* watched, QEvent* event) {
    if (watched == this && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && key->modifiers() <= Qt::KeypadModifier) {
            // Return presses the button that has the focus, as in a dialog; anywhere else it applies.
            auto* focused = qobject_cast<QAbstractButton*>(QApplication::focusWidget());
            // The application's focus may lie in another window, whose button must not be pressed
            // from here.
            if (focused && focused->window() == this) {
                focused->click();
            } else if (apply_->isEnabled()) {
                apply();
            }
            // Consumed even when the range is invalid and nothing was applied.
            return true;
        }
    }
    return QFrame::eventFilter(watched, event);
}
