// The program block: the application object, the main window, the hidden
// folder dialog, and the event loop until the main window closes.

#include "Application.h"
#include "Unit1.h"
#include "Unit2.h"

int main(int argc, char** argv)
{
    KiraboApplication application(argc, argv);

    TForm1 Form1;
    // An error here is shown and skips the rest of the window's set-up;
    // start-up goes on either way.
    runHandler(&Form1, [&] { Form1.FormCreate(); });

    TForm2 Form2(&Form1);
    runHandler(&Form1, [&] { Form2.FormCreate(); });
    Form1.setFolderDialog(&Form2);

    Form1.show();
    return application.exec();
}
