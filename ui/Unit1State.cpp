// The main window as the engine sees it (FormState): the option menu and
// the fields read in one go, the lists, the status bar, the prefix history,
// the confirmation box and the wait cursor.

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QStatusBar>

#include "AppFont.h"
#include "RowListModel.h"
#include "Unit1.h"
#include "Wording.h"

namespace {

QString fromEngine(const std::string& text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

}  // namespace

kirabo::FormOptions TForm1::options() const
{
    // With nothing checked: extensions kept, the folder's own order, a
    // number per file.
    kirabo::FormOptions shown;
    shown.menu = {kirabo::ExtensionMode::Keep, kirabo::DigitMode::Plain, kirabo::ListingOrder::FileSystem, false};
    for (const OptionItem& row : optionItems())
        if ((this->*row.item)->isChecked())
            row.choose(shown.menu);
    shown.prefix = ComboBox1->currentText().toStdString();
    shown.start = Edit3->text().toStdString();
    shown.extension = Edit1->text().toStdString();
    return shown;
}

void TForm1::setPathLabel(const std::string& caption, const std::string& hint)
{
    // Another folder is shown from its first row, with no row chosen, even
    // where it holds as many files as the last (the lists keep their place
    // only for the same folder listed again).
    if (Label1->text() != fromEngine(caption) || Label1->toolTip() != fromEngine(hint)) {
        ListBox1->clearSelection();
        ListBox1->scrollToTop();
    }
    Label1->setText(fromEngine(caption));
    Label1->setToolTip(fromEngine(hint));
    // A screen reader says the whole folder, not the caption cut to fit.
    Label1->setAccessibleName(fromEngine(hint.empty() ? caption : hint));
    Label1->adjustSize();
}

void TForm1::setBeforeDates(std::vector<kirabo::DateTaken> dates) { beforeModel_->setDates(std::move(dates)); }

kirabo::Rows TForm1::beforeRows() const { return beforeModel_->rows(); }

void TForm1::setBeforeRows(kirabo::Rows rows) { beforeModel_->setRows(std::move(rows)); }

kirabo::Rows TForm1::afterRows() const { return afterModel_->rows(); }

void TForm1::setAfterRows(kirabo::Rows rows, std::vector<std::size_t> markedRows,
                          std::vector<kirabo::RefusalReason> reasons)
{
    afterModel_->setRows(std::move(rows), std::move(markedRows), std::move(reasons));
}

void TForm1::setStartText(const std::string& text) { Edit3->setText(fromEngine(text)); }

void TForm1::setExtensionText(const std::string& text) { Edit1->setText(fromEngine(text)); }

void TForm1::setStartEnabled(bool enabled) { Button1->setEnabled(enabled); }

void TForm1::setFileCount(std::size_t count) { StatusPanel0->setText(fromEngine(fileCountText(count))); }

void TForm1::setStatusNote(const kirabo::StatusNote& note) { StatusPanel1->setText(fromEngine(statusNoteText(note))); }

std::vector<std::string> TForm1::history() const
{
    std::vector<std::string> entries;
    for (int i = 0; i < ComboBox1->count(); ++i)
        entries.push_back(ComboBox1->itemText(i).toStdString());
    return entries;
}

void TForm1::setHistory(std::vector<std::string> entries)
{
    // Filling the list would otherwise replace the prefix being edited.
    const QString prefix = ComboBox1->currentText();
    ComboBox1->clear();
    for (const std::string& entry : entries)
        ComboBox1->addItem(fromEngine(entry));
    ComboBox1->setEditText(prefix);
}

bool TForm1::confirm(const kirabo::RunConfirmation& question)
{
    QMessageBox box(QMessageBox::Question, QStringLiteral("確認"), fromEngine(confirmationText(question)),
                    QMessageBox::NoButton, this);
    box.setFont(appFont());
    // Folder and file names are shown as they are, never read as markup.
    box.setTextFormat(Qt::PlainText);
    QPushButton* ok = box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    QPushButton* cancel = box.addButton(QStringLiteral("ｷｬﾝｾﾙ"), QMessageBox::RejectRole);
    box.setDefaultButton(ok);
    box.setEscapeButton(cancel);
    box.exec();
    return box.clickedButton() == ok;
}

void TForm1::setUndoEnabled(bool enabled) { Undo1->setEnabled(enabled); }

void TForm1::focusExitButton() { Button3->setFocus(Qt::OtherFocusReason); }

void TForm1::beginWait()
{
    ++waitDepth_;
    QApplication::setOverrideCursor(Qt::WaitCursor);
}

void TForm1::endWait()
{
    --waitDepth_;
    QApplication::restoreOverrideCursor();
}
