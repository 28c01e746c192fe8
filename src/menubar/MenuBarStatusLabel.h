#pragma once
// The label as one view: the rendered image tinted in the palette's text colour when one exists,
// else a row of the symbol and the one-line text (the CPU text when that is empty).

#include <QWidget>

class MenuBarState;

class MenuBarStatusLabel : public QWidget {
    Q_OBJECT

public:
    // `state` must outlive the view.
    explicit MenuBarStatusLabel(MenuBarState& state, QWidget* parent = nullptr);

    QSize sizeHint() const override;

    bool showsImage() const;
    // The text of the symbol-and-text row.
    QString fallbackText() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QFont fallbackFont() const;

    MenuBarState& state_;
};
