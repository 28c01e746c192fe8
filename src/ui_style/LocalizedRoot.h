#pragma once
// Wraps the root view of a window or panel. When the language shown changes, the content is thrown
// away and built anew, so every text in it is looked up again and no view keeps a stale one.

#include "localization/AppLanguage.h"

#include <QWidget>
#include <functional>

class LanguageController;

class LocalizedRoot : public QWidget {
    Q_OBJECT

public:
    using Content = std::function<QWidget*()>;

    explicit LocalizedRoot(Content content, QWidget* parent = nullptr);
    LocalizedRoot(Content content, LanguageController& language, QWidget* parent = nullptr);

    // The content built for the language in effect (null if the function gave none).
    QWidget* content() const { return current_; }

private:
    void languageChanged();
    void rebuild();

    LanguageController& language_;
    Content build_;
    QWidget* current_ = nullptr;
    AppLanguage builtFor_;
};
