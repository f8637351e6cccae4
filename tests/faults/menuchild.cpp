// The main menu as the program starts it (Application, CreateForm, its placement read), in a
// process of its own so that a test can run it as the unprivileged user against a settings
// store that it may not write. It prints the screen's size and where the window showed, moves
// the window to the place given, and closes it (its placement write). A box that comes up is
// answered and printed, for no box belongs on this road.
//   menuchild LEFT TOP WIDTH HEIGHT
// prints "screen W H", "shown L T W H" and any "box TEXT"; exit status 0, 2 for bad arguments.
#include "app/Unit1.h"
#include "vcl/qtprivate.h"
#include "vcl/testing.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    if (argc != 5)
        return 2;
    TScriptedDialogs dialogs;
    Application->Initialize();
    Application->CreateForm(Form1);
    ShowForTest(Form1);
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const QRect shown = WidgetOf(Form1)->frameGeometry();
    std::printf("screen %d %d\nshown %d %d %d %d\n", screen.width(), screen.height(), shown.x(),
                shown.y(), shown.width(), shown.height());
    Form1->SetBounds(std::atoi(argv[1]), std::atoi(argv[2]), std::atoi(argv[3]),
                     std::atoi(argv[4]));
    Form1->Close();
    for (const AnsiString& text : dialogs.Texts())
        std::printf("box %s\n", text.c_str());
    delete Form1;
    return 0;
}
