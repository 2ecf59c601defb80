/*
 * Turns error ids, errno values, status notes, refusal reasons, dates and progress counts into the
 * Japanese text the user reads. The functions keep no state of their own; most pick a string by
 * switching on an enum value. An error takes the longest path: the exception overload looks for an
 * AppError, its id picks a pattern, its subject fills the pattern, and a nonzero errno adds the
 * system's reason. The switches over the program's own enums have no default, so compilers that
 * check enum switches can report a new value without a text.
 */
#include "Wording.h"

#include <cerrno>
#include <cstring>
#include <string_view>

using kirabo::ErrorId;
using kirabo::StatusNote;

namespace {

// The pattern of each error; "%s" stands for its subject.
const char* errorPattern(ErrorId id)
{
    switch (id) {
    case ErrorId::FolderNotFound:
        return "ﾌｫﾙﾀﾞ '%s' が見つかりません";
    case ErrorId::FolderDriveGone:
        return "ﾌｫﾙﾀﾞ '%s' が見つかりません: ﾄﾞﾗｲﾌﾞが取り外された可能性があります";
    case ErrorId::FolderNotReadable:
        return "ﾌｫﾙﾀﾞ '%s' を読み込めません";
    case ErrorId::FolderNoPermission:
        return "ﾌｫﾙﾀﾞ '%s' を開く権限がありません";
    case ErrorId::FileNotWritable:
        return "%s に書き込めません";
    case ErrorId::FileNotReadable:
        return "%s を読み込めません";
    case ErrorId::FolderNotOpened:
        return "%s を開けません";
    case ErrorId::FolderChanged:
        return "%s は一覧にしたときのﾌｫﾙﾀﾞではありません";
    case ErrorId::FolderReadOnly:
        return "%s は読み取り専用のため、ﾌｧｲﾙ名を変更できません";
    case ErrorId::RenamesUnsupported:
        return "%s のﾌｧｲﾙｼｽﾃﾑはﾌｧｲﾙ名の変更に対応していません";
    case ErrorId::RenamesNotPermitted:
        return "%s のﾌｧｲﾙ名を変更する権限がありません";
    // This pattern has no "%s", so the subject has no place in the message.
    case ErrorId::UndoOtherWindow:
        return "最後の変更は別のｳｨﾝﾄﾞｳで行われたため、元に戻せません";
    case ErrorId::UndoOtherFolder:
        return "最後の変更は %s で行われたため、このﾌｫﾙﾀﾞでは元に戻せません";
    case ErrorId::FolderBusy:
        return "%s では別のｳｨﾝﾄﾞｳがﾌｧｲﾙ名を変更中のため、今は変更できません";
    case ErrorId::SettingsNotCreated:
        return "ｷｰ %s の作成に失敗しました";
    case ErrorId::SettingNotSaved:
        return "'%s' の設定に失敗しました";
    }
    // Reached only by an id without a case; the message is then the bare subject.
    return "%s";
}

// Puts nothing between number and text, so callers begin the text with its space: 3 and " 個のﾌｧｲﾙ"
// give "3 個のﾌｧｲﾙ".
std::string counted(std::size_t count, std::string_view text)
{
    std::string result = std::to_string(count);
    result += text;
    return result;
}

}  // namespace

std::string errorText(const kirabo::AppError& error)
{
    std::string text = kirabo::formatMessage(errorPattern(error.id()), error.subject());
    // Zero means there is no system reason to add. With EIO, "%s を開けません" for /x/ becomes "/x/
    // を開けません: 入出力ｴﾗｰが起きました".
    if (error.systemError() != 0)
        text += ": " + systemErrorText(error.systemError());
    return text;
}

std::string systemErrorText(int error)
{
    switch (error) {
    case EIO:
        return "入出力ｴﾗｰが起きました";
    case ENOTCONN:
        return "ﾄﾞﾗｲﾌﾞとの接続が切れています";
    case ENODEV:
    case ENXIO:
        return "ﾃﾞﾊﾞｲｽがありません";
    // ENOMEDIUM, like EHOSTDOWN below, is not a POSIX name, so this builds only where the platform
    // defines both, as Linux does.
    case ENOMEDIUM:
        return "ﾒﾃﾞｨｱがありません";
    case ESTALE:
        return "ﾌｫﾙﾀﾞがｻｰﾊﾞｰ上で消えたか、置き換えられました";
    case EHOSTDOWN:
    case EHOSTUNREACH:
    case ENETDOWN:
    case ENETUNREACH:
        return "ｻｰﾊﾞｰに接続できません";
    case ELOOP:
        return "ｼﾝﾎﾞﾘｯｸﾘﾝｸが多すぎます";
    case ENAMETOOLONG:
        return "ﾊﾟｽが長すぎます";
    case EMFILE:
    case ENFILE:
        return "開いているﾌｧｲﾙが多すぎます";
    case ENOMEM:
        return "ﾒﾓﾘが足りません";
    default:
        // Anything rarer in the system's own words, with its number to look up.
        return std::string(std::strerror(error)) + " (errno " + std::to_string(error) + ")";
    }
}

std::string errorText(const std::exception& error)
{
    // The pointer form of the cast gives null for other exceptions instead of throwing. The call
    // must pass *own: its static type selects the AppError overload, while passing error would
    // call this function again without end.
    if (const auto* own = dynamic_cast<const kirabo::AppError*>(&error))
        return errorText(*own);
    return error.what();
}

std::string fileCountText(std::size_t count) { return counted(count, " 個のｵﾌﾞｼﾞｪｸﾄ"); }

std::string statusNoteText(const StatusNote& note)
{
    switch (note.kind) {
    case StatusNote::Kind::None:
        return {};
    case StatusNote::Kind::Unchangeable:
        return counted(note.count, " 個のﾌｧｲﾙは変更できません");
    case StatusNote::Kind::NotRenamed:
        return counted(note.count, " 個のﾌｧｲﾙを変更できませんでした");
    case StatusNote::Kind::RunStopped:
        return counted(note.count, " 個のﾌｧｲﾙを変更して中止しました");
    case StatusNote::Kind::NotRestored:
        return counted(note.count, " 個のﾌｧｲﾙを戻せませんでした");
    case StatusNote::Kind::UndoStopped:
        return counted(note.count, " 個のﾌｧｲﾙを戻して中止しました");
    // The only kind that uses the note's folder; going through AppError keeps one wording for the
    // status bar and the error box.
    case StatusNote::Kind::RenamesUnsupported:
        return errorText(kirabo::AppError(ErrorId::RenamesUnsupported, note.folder));
    case StatusNote::Kind::DateOrderStopped:
        return "撮影日時の読み込みを中止し、名前順に並べました";
    }
    return {};
}

std::string confirmationText(const kirabo::RunConfirmation& question)
{
    std::string text = question.folder + " 内のﾌｧｲﾙ名を変更します。";
    if (question.byDate) {
        text += "\n撮影日時の順に連番を付けます。";
        // A zero count adds no line. The newline is inserted afterwards because counted() starts
        // with the number: 2 gives "\n2 個のﾌｧｲﾙは…".
        if (question.byModifiedTime > 0)
            text += counted(question.byModifiedTime, " 個のﾌｧｲﾙは撮影日時が読めないため、更新日時の順に置きます。")
                        .insert(0, "\n");
        if (question.withoutDate > 0)
            text += counted(question.withoutDate, " 個のﾌｧｲﾙは日時が分からないため、最後に置きます。").insert(0, "\n");
    }
    if (question.changesExtension)
        text += "\n\n拡張子を変更すると、ﾌｧｲﾙが使えなくなるかもしれません。\n\n変更しますか？";
    return text;
}

std::string refusalText(kirabo::RefusalReason reason)
{
    using kirabo::RefusalReason;
    switch (reason) {
    case RefusalReason::NotPlain:
        return "変更できません: 名前が長すぎるか、使えない文字を含みます";
    case RefusalReason::NotInFolder:
        return "変更できません: ﾌｧｲﾙがﾌｫﾙﾀﾞにありません";
    case RefusalReason::SourceTwice:
        return "変更できません: 同じﾌｧｲﾙを2つの名前に変更しようとしています";
    case RefusalReason::TargetTaken:
        return "変更できません: 新しい名前が他のﾌｧｲﾙと重なります";
    // For example "A.jpg" against "a.jpg": different strings, but one name in such a folder.
    case RefusalReason::TargetSameToFolder:
        return "変更できません: このﾌｫﾙﾀﾞは大文字と小文字を区別しないため、新しい名前が他のﾌｧｲﾙと重なります";
    case RefusalReason::TargetHeld:
        return "変更できません: 新しい名前のﾌｧｲﾙかﾌｫﾙﾀﾞが既にあります";
    case RefusalReason::WaitsOnRefused:
        return "変更できません: 新しい名前を使っているﾌｧｲﾙが変更できません";
    }
    // The overload without arguments, for a value that has no case above.
    return refusalText();
}

std::string refusalText() { return "変更できません"; }

std::string dateText(const kirabo::DateTaken& date)
{
    // Each label ends in a space because the date follows directly. With ofShot set, Taken reads
    // "組の撮影日時 " and then the date.
    const char* label = "";
    switch (date.source) {
    case kirabo::DateTaken::Taken:
        label = "撮影日時 ";
        break;
    case kirabo::DateTaken::ImageDate:
        label = "画像の日時 ";
        break;
    case kirabo::DateTaken::Created:
        label = "動画の作成日時 ";
        break;
    case kirabo::DateTaken::Modified:
        label = "更新日時 ";
        break;
    // Returns at once, so neither the ofShot prefix nor a formatted date is added.
    case kirabo::DateTaken::Unknown:
        return "日時不明";
    }
    // Numbered with its shot, by the date another file of the shot gives.
    return (date.ofShot ? std::string("組の") : std::string()) + label + kirabo::dateTimeText(date);
}

std::string spokenRowText(const std::string& name, bool unchangeable)
{
    // There is no neutral result: false always says the date is missing, so call this only for
    // rows in one of the two states.
    return name + (unchangeable ? " (変更できません)" : " (撮影日時なし)");
}

std::string progressText(kirabo::WorkKind kind, std::size_t done, std::size_t total)
{
    const std::string counts = std::to_string(done) + " / " + std::to_string(total);
    switch (kind) {
    // With 40 done and total 0 this gives "40 個を読み込んでいます"; with 3 of 10, "3 / 10 個の撮影日時を読み込んでいます".
    case kirabo::WorkKind::Listing:
        // A total is known only once the files are listed and their dates are read.
        return total == 0 ? counted(done, " 個を読み込んでいます") : counts + " 個の撮影日時を読み込んでいます";
    case kirabo::WorkKind::Renaming:
        return counts + " 個を変更しています";
    case kirabo::WorkKind::Restoring:
        return counts + " 個を戻しています";
    }
    return counts;
}

// The brackets are part of the text, so it can follow progressText() without a separator.
std::string commandRefusedNote() { return "（終わるまで他の操作はできません）"; }

std::string heldCommandRefusedText() { return "読み込み中に選ばれた操作は実行できませんでした"; }

std::string closingWithoutSavingNote() { return "位置と履歴は保存されずに終了します"; }
