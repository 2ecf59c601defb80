#pragma once
// The folder dialog: a folder tree and a list of mounted file systems. It
// hands the chosen folder to the main window only through the settings
// ("Data"/"RootDir").

#include <QDialog>

class TForm2 : public QDialog {
    Q_OBJECT
public:
    // Builds the dialog hidden; call FormCreate once afterwards (it may throw
    // AppError, which start-up shows in the error box and goes past).
    explicit TForm2(QWidget* parent = nullptr);
    void FormCreate();
};
