#include "ui_style/LocalizedRoot.h"

#include "localization/L10n.h"
#include "ui_style/LanguageController.h"

#include <QVBoxLayout>

LocalizedRoot::LocalizedRoot(Content content, QWidget* parent)
    : LocalizedRoot(std::move(content), LanguageController::shared(), parent) {}

LocalizedRoot::LocalizedRoot(Content content, LanguageController& language, QWidget* parent)
    : QWidget(parent), language_(language), build_(std::move(content)), builtFor_(language.effective()) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    rebuild();
    connect(&language_, &LanguageController::changed, this, &LocalizedRoot::languageChanged);
}

void LocalizedRoot::languageChanged() {
    if (language_.effective() == builtFor_) return;
    rebuild();
}

namespace {

// The named widget that holds the focus in `content`: the focused one or its nearest named ancestor.
QWidget* focusedControl(QWidget* content) {
    QWidget* focused = content->window()->focusWidget();
    for (QWidget* w = focused; w && content->isAncestorOf(w); w = w->parentWidget())
        if (!w->objectName().isEmpty()) return w;
    return nullptr;
}

}  // namespace

void LocalizedRoot::rebuild() {
    builtFor_ = language_.effective();
    QWidget* old = current_;
    // The control the language was changed with (the picker, say) keeps the focus in the new content,
    // which takes it before the old one goes, so the focus never passes through another widget.
    QWidget* focused = old ? focusedControl(old) : nullptr;
    const QString focusedName = focused ? focused->objectName() : QString();
    const QByteArray focusedClass = focused ? QByteArray(focused->metaObject()->className()) : QByteArray();
    setLocale(L10n::shared().locale());
    current_ = build_ ? build_() : nullptr;
    if (current_ != nullptr) {
        layout()->addWidget(current_);
        if (focused && isVisible()) {
            current_->show();
            for (QWidget* w : current_->findChildren<QWidget*>(focusedName)) {
                if (focusedClass != w->metaObject()->className() || w->focusPolicy() == Qt::NoFocus) continue;
                w->setFocus(Qt::OtherFocusReason);
                break;
            }
        }
    }
    if (old != nullptr) {
        // Often a view inside the old content started this change and is still on the stack.
        old->hide();
        layout()->removeWidget(old);
        old->deleteLater();
    }
}
