#include "app/qfmain.h"

#include "app/Unit1.h"
#include "rtl/appdoor.h"
#include "rtl/applock.h"

int QfMain()
{
    // A lock that cannot be made at all does not stop the program, as the original went on
    // whatever its marker's creation returned.
    const TAppLock lock = AcquireAppLock();
    if (lock == TAppLock::HeldElsewhere) {
        // The running copy may be hidden behind the game: once the refusal is answered, it
        // comes to the front with the focus. (Brought forward while the refusal comes up, it
        // could cover the refusal, and lost the focus to the game when the refusal went.)
        ShowMessage("すでに起動しています");
        KnockOnAppDoor();
        return 0;
    }
    try {
        Application->Initialize();
        if (lock == TAppLock::Acquired)
            Application->AnswerKnocks(OpenAppDoor());
        Application->Icon = "images/qfedit.png";
        Application->CreateForm(Form1);
        Application->Run();
    } catch (const Exception& e) {
        Application->ShowException(e);
    }
    return 0;
}
