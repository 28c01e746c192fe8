// Saves the whole X screen as a PNG: the real-display test's camera. Given a rectangle, it saves that
// part of the screen, eight times enlarged, and prints how its ink stands out from its background:
// "background L ink L N", the lightness (0-255) of the rectangle's edge (its median) and the mean of
// the N pixels that differ from it by more than half the range; then "drawn N", the pixels that
// differ from it at all to the eye (by 16 or more).
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

void printInk(const QImage& part) {
    std::vector<int> edge;
    for (const int y : {0, part.height() - 1})
        for (int x = 0; x < part.width(); ++x) edge.push_back(part.pixelColor(x, y).lightness());
    std::nth_element(edge.begin(), edge.begin() + static_cast<std::ptrdiff_t>(edge.size() / 2), edge.end());
    const int background = edge[edge.size() / 2];
    long sum = 0;
    int count = 0, drawn = 0;
    for (int y = 0; y < part.height(); ++y) {
        for (int x = 0; x < part.width(); ++x) {
            const int lightness = part.pixelColor(x, y).lightness();
            if (std::abs(lightness - background) >= 16) ++drawn;
            if (std::abs(lightness - background) <= 128) continue;
            sum += lightness;
            ++count;
        }
    }
    std::printf("background %d ink %d %d\n", background, count ? static_cast<int>(sum / count) : background, count);
    std::printf("drawn %d\n", drawn);
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    if (argc != 2 && argc != 6) {
        std::fprintf(stderr, "usage: vantorix-screenshot OUT.png [X Y WIDTH HEIGHT]\n");
        return 2;
    }
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) {
        std::fprintf(stderr, "vantorix-screenshot: no screen\n");
        return 1;
    }
    QPixmap shot;
    if (argc == 6) {
        const int x = std::atoi(argv[2]), y = std::atoi(argv[3]), width = std::atoi(argv[4]), height = std::atoi(argv[5]);
        if (width < 2 || height < 2) {
            std::fprintf(stderr, "vantorix-screenshot: the rectangle is too small\n");
            return 2;
        }
        const QImage part = screen->grabWindow(0, x, y, width, height).toImage();
        if (part.isNull()) {
            std::fprintf(stderr, "vantorix-screenshot: could not grab the rectangle\n");
            return 1;
        }
        printInk(part);
        shot = QPixmap::fromImage(part.scaled(part.size() * 8, Qt::IgnoreAspectRatio, Qt::FastTransformation));
    } else {
        shot = screen->grabWindow(0);
    }
    if (shot.isNull() || !shot.save(QString::fromLocal8Bit(argv[1]), "PNG")) {
        std::fprintf(stderr, "vantorix-screenshot: could not grab or save the screen\n");
        return 1;
    }
    return 0;
}
