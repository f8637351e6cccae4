// qfhelp <help file> <context number>: shows one topic of the editor's help file.
#include "helpviewer/helpwindow.h"

#include "qtkit/japanese.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    SetUpJapanese(app);
    return RunHelpViewer(QApplication::arguments());
}
