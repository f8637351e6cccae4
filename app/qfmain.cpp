#include "app/qfmain.h"

#include "app/Unit1.h"
#include "rtl/applock.h"

int QfMain()
{
    // A lock that cannot be made at all does not stop the program, as the original went on
    // whatever its marker's creation returned.
    if (AcquireAppLock() == TAppLock::HeldElsewhere) {
        ShowMessage("すでに起動しています");
        return 0;
    }
    try {
        Application->Initialize();
        Application->Icon = "images/qfedit.png";
        Application->CreateForm(Form1);
        Application->Run();
    } catch (const Exception& e) {
        Application->ShowException(e);
    }
    return 0;
}
