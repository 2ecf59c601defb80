#include "Startup.h"

#include <cstdio>
#include <exception>

#include "Application.h"
#include "Unit1.h"
#include "WorkingFolder.h"
#include "Wording.h"

void startMainWindow(TForm1& form, const std::optional<std::string>& folder)
{
    if (folder)
        runHandler(&form, [&] {
            try {
                kirabo::storeWorkingFolder(kirabo::checkedFolder(*folder));
            } catch (const std::exception& error) {
                std::fprintf(stderr, "kirabo: %s\n", errorText(error).c_str());
                throw;
            }
        });
    // An error here skips the rest of the window's set-up.
    runHandler(&form, [&] { form.FormCreate(); });
}
