// The floors of the start-up benchmark: a Qt Widgets program that shows one window of the main
// menu's size and runs its event loop, and nothing else. With --label the window shows one
// Japanese label in the main menu's face and size, so that it pays the font set-up that every
// window with Japanese text pays; without it the window is empty.
#include <QApplication>
#include <QFont>
#include <QLabel>
#include <QWidget>

#include <cstring>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.resize(293, 202);
    if (argc > 1 && std::strcmp(argv[1], "--label") == 0) {
        auto* label = new QLabel(QString::fromUtf8("次の画面へ"), &window);
        QFont font(QStringLiteral("IPAPGothic"));
        font.setPixelSize(15);
        font.setBold(true);
        label->setFont(font);
        label->move(16, 96);
    }
    window.show();
    return app.exec();
}
