// A window of Qt's own item views with rows like the process table's: a QTreeWidget and a
// QTableWidget of app names and figures, 3 rows of 5 columns each. The AT-SPI test walks it with the
// checks it makes of the app's table, so those checks are known to pass on what Qt itself exposes.
// With --refresh-ms N every N ms it replaces the rows other than the current one (as apps leave the
// app's list) and prints "Vantorix: report N shown", the line the app prints for a refresh.

#include <QApplication>
#include <QHBoxLayout>
#include <QStringList>
#include <QTableWidget>
#include <QTimer>
#include <QTreeWidget>
#include <cstdio>

namespace {

const QStringList headers{QStringLiteral("App"), QStringLiteral("CPU"), QStringLiteral("Memory"),
                          QStringLiteral("Read"), QStringLiteral("Write")};

QStringList figures(const QString& name, int round) {
    return {name, QString::number(1.5 + round), QStringLiteral("424 KB"), QStringLiteral("0 KB/s"), QStringLiteral("0 KB/s")};
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("stock-table"));
    int refreshMs = 0;
    const QStringList args = QApplication::arguments();
    if (const qsizetype at = args.indexOf(QStringLiteral("--refresh-ms")); at >= 0 && at + 1 < args.size())
        refreshMs = args.at(at + 1).toInt();

    QWidget window;
    window.setWindowTitle(QStringLiteral("Stock tables"));
    auto* row = new QHBoxLayout(&window);
    auto* tree = new QTreeWidget(&window);
    tree->setHeaderLabels(headers);
    tree->setRootIsDecorated(false);
    auto* table = new QTableWidget(3, int(headers.size()), &window);
    table->setHorizontalHeaderLabels(headers);
    const QStringList names{QStringLiteral("render-farm"), QStringLiteral("db-indexer"), QStringLiteral("mem-hog")};
    for (int r = 0; r < names.size(); ++r) {
        const QStringList cells = figures(names[r], r);
        tree->addTopLevelItem(new QTreeWidgetItem(cells));
        for (int c = 0; c < cells.size(); ++c) table->setItem(r, c, new QTableWidgetItem(cells[c]));
    }
    row->addWidget(tree);
    row->addWidget(table);
    window.resize(900, 300);
    window.show();

    int round = 0;
    QTimer refresh;
    QObject::connect(&refresh, &QTimer::timeout, [&] {
        ++round;
        // Every row but the current one is a new app now; the current one's figures change.
        QTreeWidgetItem* current = tree->currentItem();
        // Nothing changes until a row has the focus, so the first reading sees the first rows.
        for (int i = tree->topLevelItemCount() - 1; current && i >= 0; --i) {
            QTreeWidgetItem* item = tree->topLevelItem(i);
            if (item == current) {
                item->setText(1, QString::number(round));
                continue;
            }
            const int at = tree->indexOfTopLevelItem(item);
            delete tree->takeTopLevelItem(at);
            tree->insertTopLevelItem(at, new QTreeWidgetItem(figures(QStringLiteral("churn-%1-%2").arg(round).arg(i), round)));
        }
        std::printf("Vantorix: report %d shown\n", round);
        std::fflush(stdout);
    });
    if (refreshMs > 0) refresh.start(refreshMs);
    return QApplication::exec();
}
