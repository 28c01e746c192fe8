#pragma once
// What stands in for an app list without rows: the popover's calm notice that nothing stands out,
// and the main window's slowly fading outline of three rows while its table fills.

#include <QWidget>

class QSequentialAnimationGroup;
class TextLabel;

class AppListEmptyStateView : public QWidget {
    Q_OBJECT

public:
    explicit AppListEmptyStateView(QWidget* parent = nullptr);

    // While the first report is read, no app can be said to stand out: the second line says the
    // state is being read instead.
    void setReading(bool reading);
    bool reading() const { return reading_; }

    static constexpr int badgeSide = 38;

private:
    TextLabel* detail_;
    bool reading_ = false;
};

class AppListSkeletonView : public QWidget {
    Q_OBJECT
    Q_PROPERTY(qreal contentOpacity READ contentOpacity WRITE setContentOpacity)

public:
    explicit AppListSkeletonView(QWidget* parent = nullptr);

    static constexpr int rowCount = 3;
    static constexpr int rowHeight = 20;
    static constexpr int rowSpacing = 6;
    static constexpr int capsuleHeight = 12;
    static constexpr int trailingWidth = 36;
    static constexpr qreal restingOpacity = 0.85;
    static constexpr qreal fadedOpacity = 0.45;
    static constexpr int fadeMs = 1200;

    // 90, 115 and 140 for rows 0, 1 and 2.
    static int leadingWidth(int row) { return 90 + 25 * row; }
    // The capsules of one row, in a row `width` wide: leading, then trailing.
    static std::pair<QRectF, QRectF> capsules(int row, qreal width);

    qreal contentOpacity() const { return opacity_; }
    void setContentOpacity(qreal opacity);
    bool isFading() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    qreal opacity_ = restingOpacity;
    QSequentialAnimationGroup* fade_ = nullptr;
};
