// The application's seam for the message boxes and the open dialog: each goes to a test's
// answers when a test has put its own in place, else to the real dialogs (dialogs.cpp).
#include "vcl/dialogs.h"
#include "vcl/forms.h"
#include "vcl/qtprivate.h"

namespace {

// Where the next box or open dialog goes: a test's answers, else the real dialogs. Each one
// counts as a modal run for the press filter, whoever answers it.
TDialogs& NextDialog()
{
    CountModalRun();
    QtApplication();
    return Application->Dialogs ? *Application->Dialogs : QtDialogs();
}

int ShowBox(const TMessageRequest& r) { return NextDialog().MessageBox(r); }

} // namespace

bool TOpenDialog::Execute() { return NextDialog().OpenFile(*this); }

void ShowMessage(const AnsiString& text)
{
    ShowBox({mkShowMessage, text, Application->Title, MB_OK});
}

int TApplication::MessageBox(const AnsiString& text, const AnsiString& caption, int flags)
{
    return ShowBox({mkMessageBox, text, caption, flags});
}

void TApplication::ShowException(const std::exception& e)
{
    const auto* ex = dynamic_cast<const Exception*>(&e);
    const AnsiString message = ex ? ex->Message() : AnsiString(e.what());
    ShowBox({mkException, message + ".", Title, MB_OK | MB_ICONSTOP});
}
