/*
 * Asks the user where to save a report without blocking the caller. run() returns while the dialog
 * is still open, and the answer comes later through `done`, as a path or as nullopt when nothing
 * was chosen. The dialog owns itself and is deleted once closed.
 */
#include "viewmodel/QtReportSavePanel.h"

#include "viewmodel/QtWindowInspector.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QStandardPaths>
#include <QWidget>

namespace {

QWidget* panelParent() {
    // Bring the application forward first, so the dialog does not open behind another app.
    if (QWidget* active = QApplication::activeWindow()) return active;
    // With no active window, a visible main window serves as parent; its name is matched by
    // prefix, so a suffix does not matter.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->objectName().startsWith(QtWindowInspector::mainWindowName) && widget->isVisible()) return widget;
    }
    return nullptr;
}

}  // namespace

QString QtReportSavePanel::desktopDirectory() {
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    // Qt may name a Desktop folder that does not exist, hence the check on disk.
    if (!desktop.isEmpty() && QDir(desktop).exists()) return desktop;
    return QDir::homePath();
}

void QtReportSavePanel::run(const Request& request, Completion done) {
    // Widgets need a QApplication; without one there is no dialog to show.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
        // Queued, so that `done` runs after run() has returned, as it does with a dialog.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [done = std::move(done)] { done(std::nullopt); }, Qt::QueuedConnection);
        return;
    }
    QWidget* parent = panelParent();
    auto* dialog = new QFileDialog(parent, request.title);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setNameFilter(QStringLiteral("HTML (*.html)"));
    // Added when the typed name has no suffix: "report" becomes "report.html".
    dialog->setDefaultSuffix(QStringLiteral("html"));
    if (!request.directory.isEmpty()) dialog->setDirectory(request.directory);
    dialog->selectFile(request.suggestedFileName);
    // finished() comes for both accepting and cancelling, so this one connection covers either
    // outcome.
    QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, done = std::move(done)](int result) {
        const QStringList files = dialog->selectedFiles();
        if (result != QDialog::Accepted || files.isEmpty() || files.first().isEmpty()) {
            done(std::nullopt);
        } else {
            done(files.first());
        }
    });
    if (parent) {
        dialog->open();  // modal to its window only
    } else {
        // show() alone would leave the dialog non-modal, and modality has to be set before the
        // window is shown.
        dialog->setWindowModality(Qt::ApplicationModal);
        dialog->show();
    }
    dialog->raise();
    dialog->activateWindow();
}
