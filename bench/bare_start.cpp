// Baseline for the hand-off: the bare start of a Qt program that does nothing.
#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    return 0;
}
