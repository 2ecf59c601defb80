#include "Startup.h"

#include "Application.h"
#include "Unit1.h"
#include "WorkingFolder.h"

void startMainWindow(TForm1& form, const std::optional<std::string>& folder)
{
    // An error is shown in the error box and written to standard error.
    if (folder)
        runHandler(&form, [&] { kirabo::storeWorkingFolder(kirabo::checkedFolder(*folder)); });
    // An error here skips the rest of the window's set-up.
    runHandler(&form, [&] { form.FormCreate(); });
}
