#pragma once
// A text link the main window's sections share.

#include <QAbstractButton>

// A text button drawn as its label alone, in the accent colour; 0.6 opacity while pressed.
class DashLinkButton : public QAbstractButton {
    Q_OBJECT

public:
    explicit DashLinkButton(QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
};
