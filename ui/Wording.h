#pragma once
// The window's words for what the engine reports: every error, status note,
// question and reason the user reads, in the program's Japanese. The engine
// hands over identifiers and values; only this file turns them into text.
// Texts are UTF-8 bytes; paths and names inside them stay as they are.

#include <cstddef>
#include <exception>
#include <string>

#include "AppError.h"
#include "DateTaken.h"
#include "FormState.h"
#include "LongWork.h"
#include "RenameOrder.h"

// The error box's message (before its full stop): "ﾌｫﾙﾀﾞ '/x/' が見つかりません".
std::string errorText(const kirabo::AppError& error);
// The system's reason (an errno) after an error's message: "ﾄﾞﾗｲﾌﾞとの接続が切れています".
std::string systemErrorText(int error);
// errorText for the program's own errors, what() for any other.
std::string errorText(const std::exception& error);

// The status bar's file count: "12 個のｵﾌﾞｼﾞｪｸﾄ".
std::string fileCountText(std::size_t count);

// The status bar's note: "3 個のﾌｧｲﾙは変更できません"; empty for None.
std::string statusNoteText(const kirabo::StatusNote& note);

// The question before a run.
std::string confirmationText(const kirabo::RunConfirmation& question);

// A red row's tooltip: why its rename cannot succeed.
std::string refusalText(kirabo::RefusalReason reason);
// The same without a known reason.
std::string refusalText();

// What a screen reader says of a row beside its name: "a.jpg (変更できません)"
// for a row that cannot be renamed, else "a.jpg (撮影日時なし)" for a row
// placed without the date it was taken.
std::string spokenRowText(const std::string& name, bool unchangeable);

// The status bar while work is under way: "3 / 10 個を変更しています". A
// listing without a known total counts the files read so far.
std::string progressText(kirabo::WorkKind kind, std::size_t done, std::size_t total);
// Said after the progress of a run or an undo once a command was given
// meanwhile: it is not carried out.
std::string commandRefusedNote();
// Said when a command given while the folder was read cannot be carried out
// once it has been read (it was turned off meanwhile).
std::string heldCommandRefusedText();

// Added to the error box when the window closes without saving its settings.
std::string closingWithoutSavingNote();

// A before-list row's tooltip while ordered by date: "撮影日時 2024/05/03 14:22:01".
std::string dateText(const kirabo::DateTaken& date);
