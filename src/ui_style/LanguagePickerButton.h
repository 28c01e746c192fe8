#pragma once
// The header's compact language control: a pill with a globe, the chosen language's name and a
// chevron, opening the language menu.

#include <QPushButton>

class LanguageController;
class LanguageMenuItems;
class QVariantAnimation;

class LanguagePickerButton : public QPushButton {
    Q_OBJECT

public:
    explicit LanguagePickerButton(QWidget* parent = nullptr);
    explicit LanguagePickerButton(LanguageController& language, QWidget* parent = nullptr);

    // The name shown: the localized "follow the system" text for `automatic`, the native name otherwise.
    QString labelText() const;
    bool hovering() const { return hovering_; }
    LanguageMenuItems* languageMenu() const { return menu_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void setHovering(bool hovering);
    void refresh();

    LanguageController& language_;
    LanguageMenuItems* menu_;
    bool hovering_ = false;
    qreal hoverAmount_ = 0;  // 0 … 1, follows hovering_ with the animation
    QVariantAnimation* hoverAnimation_;
};
