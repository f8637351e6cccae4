// The floor of the start-up benchmark: a Qt Widgets program that shows one empty window of the
// main menu's size and runs its event loop, and nothing else.
#include <QApplication>
#include <QWidget>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.resize(293, 202);
    window.show();
    return app.exec();
}
