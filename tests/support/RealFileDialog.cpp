#include "support/RealFileDialog.h"

#include "platform/dialogs/QtInteraction.h"

#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QLineEdit>
#include <QScopeGuard>
#include <QTest>
#include <QTimer>

namespace {

void typeInto(QFileDialog *dialog, const QString &directory, const QString &typed)
{
    dialog->setDirectory(directory);
    // Typed into the dialog as the window with the keyboard: Qt's dialog
    // writes names that match what is typed into a line without it, and
    // the active window's shortcuts take the keys. An activation of the
    // main window asked for before the dialog showed may come after the
    // dialog's own: it is asked for again until it holds once the events
    // waiting have been handled.
    for (int tries = 0; tries < 10 && QApplication::activeWindow() != dialog; ++tries) {
        dialog->activateWindow();
        if (QTest::qWaitForWindowActive(dialog))
            QCoreApplication::processEvents();
    }
    QCOMPARE(QApplication::activeWindow(), dialog);
    auto *line = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    QVERIFY(line);
    line->setFocus();
    QTest::keyClick(line, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(line, Qt::Key_Backspace);
    if (typed.contains(QLatin1Char('\n'))) {
        // No key types a line feed.
        QApplication::clipboard()->setText(typed);
        QTest::keySequence(line, QKeySequence::Paste);
    } else {
        QTest::keyClicks(line, typed);
    }
    QCOMPARE(line->text(), typed);
    QTest::keyClick(line, Qt::Key_Return);
}

} // namespace

ScriptedUi::FileAnswer TypeIntoRealDialog(const QString &directory, const QString &typed,
                                          bool *stayedOpen)
{
    return [=](const TFileDialogRequest &request) {
        QTimer::singleShot(0, [=] {
            auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            const auto end = qScopeGuard([dialog, stayedOpen] {
                if (stayedOpen)
                    *stayedOpen = dialog->isVisible();
                if (dialog->isVisible())
                    dialog->reject();
            });
            typeInto(dialog, directory, typed);
        });
        // Over the window it is shown for, as the program shows it, which
        // gets the keyboard back once it has closed.
        TQtInteraction real;
        real.SetWindow(QApplication::activeWindow());
        return real.ExecuteFileDialog(request);
    };
}
