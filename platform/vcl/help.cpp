// Help: the topics of the application's help file, shown in the help viewer, a program of
// its own (helplink/viewerlink.h).
#include "vcl/forms.h"
#include "vcl/qtprivate.h"

#include "helplink/viewerlink.h"
#include "qtkit/pathtext.h"

#include <QFileInfo>
#include <QStandardPaths>

bool TApplication::HelpContext(int context)
{
    if (FHelpFile.empty())
        return false;
    QtApplication();
    // The viewer ships beside the program; a viewer elsewhere is found on PATH.
    const QString besideProgram = QFileInfo(PathText(ExeName())).absolutePath();
    QString viewer = QStandardPaths::findExecutable(QStringLiteral("qfhelp"), {besideProgram});
    if (viewer.isEmpty())
        viewer = QStandardPaths::findExecutable(QStringLiteral("qfhelp"));
    if (viewer.isEmpty())
        return false;
    return ShowInViewer(PathBytes(viewer), FHelpFile, context);
}
