#pragma once
// The header's compact language control: a pill with a globe, the chosen language's name and a
// chevron, opening the language menu.

#include <QPushButton>

class ButtonHover;
class LanguageController;
class LanguageMenuItems;

class LanguagePickerButton : public QPushButton {
    Q_OBJECT

public:
    explicit LanguagePickerButton(QWidget* parent = nullptr);
    explicit LanguagePickerButton(LanguageController& language, QWidget* parent = nullptr);

    // The name shown: the localized "follow the system" text for `automatic`, the native name otherwise.
    QString labelText() const;
    bool hovering() const;
    bool showsFocusRing() const;
    LanguageMenuItems* languageMenu() const { return menu_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();

    LanguageController& language_;
    LanguageMenuItems* menu_;
    ButtonHover* hover_;
};
