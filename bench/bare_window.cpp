// Baseline for the cold start: a bare Qt window with a menu bar and one
// QScintilla editor.
#include <Qsci/qsciscintilla.h>

#include <QApplication>
#include <QMainWindow>
#include <QMenuBar>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Bare 1.9"));
    window.menuBar()->addMenu(QStringLiteral("&File"))->addAction(QStringLiteral("&Quit"));
    window.setCentralWidget(new QsciScintilla);
    window.resize(768, 576);
    window.show();
    return app.exec();
}
