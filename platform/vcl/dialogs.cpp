#include "vcl/dialogs.h"

#include "vcl/layout.h"
#include "vcl/qtprivate.h"

#include "qtkit/buttons.h"
#include "qtkit/opendialog.h"
#include "qtkit/pathtext.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

#include <algorithm>
#include <utility>
#include <vector>

namespace {

struct TButtonDef {
    QMessageBox::StandardButton Button; // for its text
    int Id;
    QMessageBox::ButtonRole Role;
};

// The buttons of the Japanese system, in its order: buttons of their own, with no icon of
// Qt's standard buttons, in the system's texts.
std::vector<TButtonDef> ButtonsFor(int flags)
{
    const TButtonDef ok{QMessageBox::Ok, IDOK, QMessageBox::AcceptRole};
    const TButtonDef cancel{QMessageBox::Cancel, IDCANCEL, QMessageBox::RejectRole};
    const TButtonDef yes{QMessageBox::Yes, IDYES, QMessageBox::YesRole};
    const TButtonDef no{QMessageBox::No, IDNO, QMessageBox::NoRole};
    switch (flags & 0x0F) {
    case MB_OKCANCEL:
        return {ok, cancel};
    case MB_YESNOCANCEL:
        return {yes, no, cancel};
    case MB_YESNO:
        return {yes, no};
    default:
        return {ok};
    }
}

class TQtDialogs : public TDialogs {
public:
    int MessageBox(const TMessageRequest& r) override
    {
        QMessageBox box;
        // A title and a close box, as the system's message box has; no size boxes.
        box.setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
        box.setWindowTitle(QStr(r.Caption));
        box.setText(QStr(r.Text));
        box.setWindowModality(Qt::ApplicationModal);
        switch (r.Flags & 0xF0) {
        case MB_ICONSTOP:
            box.setIcon(QMessageBox::Critical);
            break;
        case MB_ICONQUESTION:
            box.setIcon(QMessageBox::Question);
            break;
        case MB_ICONWARNING:
            box.setIcon(QMessageBox::Warning);
            break;
        case MB_ICONINFORMATION:
            box.setIcon(QMessageBox::Information);
            break;
        default:
            box.setIcon(QMessageBox::NoIcon);
            break;
        }
        const std::vector<TButtonDef> defs = ButtonsFor(r.Flags);
        std::vector<std::pair<QAbstractButton*, int>> buttons;
        for (const TButtonDef& d : defs) {
            QPushButton* b = box.addButton(SystemButtonText(d.Button), d.Role);
            buttons.emplace_back(b, d.Id);
            // Escape is Cancel, or OK when OK stands alone; Yes/No boxes must be answered.
            if (d.Id == IDCANCEL || defs.size() == 1)
                box.setEscapeButton(b);
        }
        const size_t defaultButton = std::min<size_t>((r.Flags & 0xF00) >> 8, buttons.size() - 1);
        box.setDefaultButton(static_cast<QPushButton*>(buttons[defaultButton].first));
        CentreWhenFramed(&box);
        RunModal([&box] { return box.exec(); });
        for (const auto& [b, id] : buttons)
            if (box.clickedButton() == b)
                return id;
        return (r.Flags & 0x0F) == MB_OK ? IDOK : IDCANCEL;
    }

    bool OpenFile(TOpenDialog& d) override
    {
        // The file name field takes any name; a file that does not exist is the loader's to
        // refuse, as with the original dialog.
        TOpenFileDialog dialog(QApplication::activeWindow(),
                               {QString(), NameFilters(d.Filter), PathText(d.InitialDir),
                                QFileDialog::AnyFile, d.SidebarFolders});
        if (RunModal([&dialog] { return dialog.exec(); }) != QDialog::Accepted)
            return false;
        const std::string file = dialog.ChosenFile();
        if (file.empty())
            return false;
        d.FileName = file;
        return true;
    }

    // "description|pattern|description|pattern" into Qt's "description (pattern)" entries;
    // ';' separates patterns in one entry.
    static QStringList NameFilters(const AnsiString& filter)
    {
        const QStringList parts = QStr(filter).split(QLatin1Char('|'));
        QStringList result;
        for (int i = 0; i + 1 < parts.size(); i += 2)
            result << parts[i] + QStringLiteral(" (") +
                          QString(parts[i + 1]).replace(QLatin1Char(';'), QLatin1Char(' ')) +
                          QLatin1Char(')');
        return result;
    }
};

} // namespace

TDialogs& QtDialogs()
{
    static TQtDialogs dialogs;
    return dialogs;
}

TOpenDialog::TOpenDialog(TComponent* AOwner) : TLayoutComponent(AOwner) {}

bool TOpenDialog::ReadProperty(const AnsiString& name, const TLayoutValue& v)
{
    if (name == "Filter")
        Filter = v.AsString();
    else if (name == "FileName")
        FileName = v.AsString();
    else if (name == "InitialDir")
        InitialDir = v.AsString();
    else
        return false;
    return true;
}
