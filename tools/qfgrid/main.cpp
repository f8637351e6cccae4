// qfgrid [SAVE]: every country and general of a save in one grid. Without SAVE the open
// dialog asks for one.
#include "gridwindow.h"

#include "qtkit/japanese.h"

#include <QApplication>
#include <QTimer>

#include <cstdio>
#include <cstring>

namespace {

const char Usage[] = "使い方: qfgrid [セーブデータ]\n"
                     "セーブデータ（User*.qf）の全部の国と将軍を一覧表で開きます。"
                     "セーブデータを指定しないときは、開くファイルを選ぶ画面を出します。\n";

} // namespace

int main(int argc, char* argv[])
{
    // Help needs no display.
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(Usage, stdout);
        return 0;
    }
    // QApplication takes its own options (-platform, ...) out of argv.
    QApplication app(argc, argv);
    if (argc > 2 || (argc == 2 && argv[1][0] == '-')) {
        std::fputs(Usage, stderr);
        return 2;
    }
    SetUpJapanese(app);
    // The editors' face, at the size of their texts.
    QFont face = GothicFace();
    face.setPixelSize(13);
    QApplication::setFont(face);
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/qfedit.png")));

    TGridWindow window;
    window.show();
    // The file is opened once the window shows, so a message about it has a window to stand on.
    const AnsiString path = argc > 1 ? AnsiString(argv[1], std::strlen(argv[1])) : AnsiString();
    QTimer::singleShot(0, &window, [&window, path]() {
        if (path.empty())
            window.Open();
        else
            window.OpenFile(path);
    });
    return app.exec();
}
