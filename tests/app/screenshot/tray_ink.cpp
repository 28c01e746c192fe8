// Reads one tray icon's square out of a screenshot, as a person would look at it: the runs of rows
// that hold ink (pixels far from the panel's colour, taken at the square's corner), top to bottom,
// the hue of the strongest ink (-1 where it is grey), and the lightness (0-255) of the panel and of
// the strongest ink. Optionally saves the square magnified.
// Usage: vantorix-tray-ink SHOT.png X Y W H [ZOOMED.png]
// Prints: "runs 6 9", "hue 205", then "lightness 38 190".
#include <QColor>
#include <QCoreApplication>
#include <QImage>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

int distance(QRgb a, QRgb b) {
    return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 6 && argc != 7) {
        std::fprintf(stderr, "usage: vantorix-tray-ink SHOT.png X Y W H [ZOOMED.png]\n");
        return 2;
    }
    const QImage shot(QString::fromLocal8Bit(argv[1]));
    const QRect area(std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]));
    if (shot.isNull() || area.isEmpty() || !shot.rect().contains(area)) {
        std::fprintf(stderr, "vantorix-tray-ink: no such square in the screenshot\n");
        return 1;
    }
    const QImage square = shot.copy(area).convertToFormat(QImage::Format_RGB32);
    const QRgb panel = square.pixel(0, 0);
    std::vector<int> runs;
    bool inRun = false;
    int strongest = 0;
    QColor strongestColour;
    for (int y = 0; y < square.height(); ++y) {
        bool ink = false;
        for (int x = 0; x < square.width(); ++x) {
            const int d = distance(square.pixel(x, y), panel);
            if (d >= 96) ink = true;
            if (d > strongest) {
                strongest = d;
                strongestColour = QColor(square.pixel(x, y));
            }
        }
        if (ink && inRun) ++runs.back();
        if (ink && !inRun) runs.push_back(1);
        inRun = ink;
    }
    std::printf("runs");
    for (const int run : runs) std::printf(" %d", run);
    std::printf("\nhue %d\n", strongest > 0 && strongestColour.hslSaturation() > 60 ? strongestColour.hslHue() : -1);
    std::printf("lightness %d %d\n", QColor(panel).lightness(),
                strongest > 0 ? strongestColour.lightness() : QColor(panel).lightness());
    if (argc == 7) {
        const QImage zoomed = square.scaled(square.size() * 6, Qt::IgnoreAspectRatio, Qt::FastTransformation);
        if (!zoomed.save(QString::fromLocal8Bit(argv[6]), "PNG")) return 1;
    }
    return 0;
}
