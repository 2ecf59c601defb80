#include "Startup.h"

#include "Application.h"
#include "Unit1.h"
#include "WorkingFolder.h"

std::optional<std::string> startMainWindow(TForm1& form, const std::optional<std::string>& folder)
{
    // An error is shown in the error box and written to standard error.
    std::optional<std::string> named;
    if (folder)
        runHandler(&form, [&] { named = kirabo::checkedFolder(*folder); });
    if (named)
        runHandler(&form, [&] { kirabo::storeWorkingFolder(*named); });
    // An error here skips the rest of the window's set-up.
    runHandler(&form, [&] { form.FormCreate(named); });
    return named;
}
