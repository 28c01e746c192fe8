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

void LocalizedRoot::rebuild() {
    builtFor_ = language_.effective();
    if (current_ != nullptr) {
        // Often a view inside the old content started this change and is still on the stack.
        current_->hide();
        layout()->removeWidget(current_);
        current_->deleteLater();
        current_ = nullptr;
    }
    setLocale(L10n::shared().locale());
    current_ = build_ ? build_() : nullptr;
    if (current_ != nullptr) layout()->addWidget(current_);
}
