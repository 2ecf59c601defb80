// Every result the engine hands the window, in the words the user reads:
// each error, status note, question, refused-row reason and date label,
// word for word.

#include <QtTest>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "AppError.h"
#include "Wording.h"

using kirabo::AppError;
using kirabo::ErrorId;
using kirabo::RefusalReason;
using kirabo::StatusNote;

namespace {

// Pairs each text that a wording function returns with the exact string it must equal, so that a
// single changed character fails the test. A test slot builds a list of Worded rows, calling the
// wording functions while the list is filled, and hands the finished list to compareAll. That
// stops at the first row that differs and reports the row's name with both strings. The slots
// share no state, so their order does not matter.
struct Worded {
    const char* what;
    std::string shown;
    std::string expected;
};

// Rows after the first mismatch are not looked at, so fixing one wording may bring up the next. An
// empty list passes.
void compareAll(const std::vector<Worded>& cases)
{
    for (const Worded& c : cases) {
        const QString shown = QString::fromStdString(c.shown), expected = QString::fromStdString(c.expected);
        // QFAIL returns from this function only, not from the slot that called it; each slot
        // therefore makes this call its last statement. Giving arg() all three strings at once
        // fills the pattern in one pass, so a "%1" inside a compared text is printed as it stands.
        if (shown != expected)
            QFAIL(qPrintable(QStringLiteral("%1: \"%2\", expected \"%3\"")
                                 .arg(QString::fromUtf8(c.what), shown, expected)));
    }
}

// Builds a date from UTC seconds plus an offset in minutes east of UTC, 540 meaning +09:00. The
// defaults give a whole second at offset zero with no offset shown. ofShot has no parameter here,
// so a case that needs it sets it afterwards.
kirabo::DateTaken date(kirabo::DateTaken::Source source, std::int64_t seconds, std::uint32_t nanoseconds = 0,
                       std::uint8_t subSecondDigits = 0, bool hasOffset = false, std::int16_t offsetMinutes = 0)
{
    kirabo::DateTaken d;
    d.source = source;
    d.seconds = seconds;
    d.nanoseconds = nanoseconds;
    d.subSecondDigits = subSecondDigits;
    d.hasOffset = hasOffset;
    d.offsetMinutes = offsetMinutes;
    return d;
}

} // namespace

class WordingTest : public QObject {
    Q_OBJECT
private slots:
    void errors()
    {
        const std::string folder = "/home/u/写真/";
        // Passes no errno, so these rows expect the bare sentence; the rows that want a system
        // reason after it construct the AppError themselves with a third argument.
        const auto worded = [](ErrorId id, const std::string& subject) { return errorText(AppError(id, subject)); };
        // ENOTCONN and EIO have wordings of their own. EOVERFLOW stands for the errors that do
        // not: its expected text is put together from strerror and the number, so the row does not
        // depend on how the C library words it.
        compareAll({
            {"folder not found", worded(ErrorId::FolderNotFound, "/gone"), "ﾌｫﾙﾀﾞ '/gone' が見つかりません"},
            {"folder gone with its drive", worded(ErrorId::FolderDriveGone, "/media/u/SD/DCIM/"),
             "ﾌｫﾙﾀﾞ '/media/u/SD/DCIM/' が見つかりません: ﾄﾞﾗｲﾌﾞが取り外された可能性があります"},
            {"folder not readable", worded(ErrorId::FolderNotReadable, "/locked"), "ﾌｫﾙﾀﾞ '/locked' を読み込めません"},
            {"no permission", worded(ErrorId::FolderNoPermission, folder), "ﾌｫﾙﾀﾞ '" + folder + "' を開く権限がありません"},
            // A working folder that cannot be read says the system's reason.
            {"drive's connection gone", errorText(AppError(ErrorId::FolderNotReadable, "/mnt/c/", ENOTCONN)),
             "ﾌｫﾙﾀﾞ '/mnt/c/' を読み込めません: ﾄﾞﾗｲﾌﾞとの接続が切れています"},
            {"input/output error", errorText(AppError(ErrorId::FolderNotReadable, "/mnt/c/", EIO)),
             "ﾌｫﾙﾀﾞ '/mnt/c/' を読み込めません: 入出力ｴﾗｰが起きました"},
            {"a rarer reason", errorText(AppError(ErrorId::FolderNotReadable, "/mnt/c/", EOVERFLOW)),
             "ﾌｫﾙﾀﾞ '/mnt/c/' を読み込めません: " + std::string(std::strerror(EOVERFLOW)) + " (errno "
                 + std::to_string(EOVERFLOW) + ")"},
            {"file not writable", worded(ErrorId::FileNotWritable, "/s/kirabo.ini"), "/s/kirabo.ini に書き込めません"},
            {"file not readable", worded(ErrorId::FileNotReadable, "/s/kirabo.ini"), "/s/kirabo.ini を読み込めません"},
            {"folder not opened", worded(ErrorId::FolderNotOpened, folder), folder + " を開けません"},
            {"folder changed", worded(ErrorId::FolderChanged, folder), folder + " は一覧にしたときのﾌｫﾙﾀﾞではありません"},
            {"read-only", worded(ErrorId::FolderReadOnly, folder), folder + " は読み取り専用のため、ﾌｧｲﾙ名を変更できません"},
            {"renames unsupported", worded(ErrorId::RenamesUnsupported, folder),
             folder + " のﾌｧｲﾙｼｽﾃﾑはﾌｧｲﾙ名の変更に対応していません"},
            {"renames not permitted", worded(ErrorId::RenamesNotPermitted, folder),
             folder + " のﾌｧｲﾙ名を変更する権限がありません"},
            {"another window renaming", worded(ErrorId::FolderBusy, folder),
             folder + " では別のｳｨﾝﾄﾞｳがﾌｧｲﾙ名を変更中のため、今は変更できません"},
            {"undo of another window", worded(ErrorId::UndoOtherWindow, ""),
             "最後の変更は別のｳｨﾝﾄﾞｳで行われたため、元に戻せません"},
            {"undo in another folder", worded(ErrorId::UndoOtherFolder, "/a/"),
             "最後の変更は /a/ で行われたため、このﾌｫﾙﾀﾞでは元に戻せません"},
            {"settings folder", worded(ErrorId::SettingsNotCreated, "Window"), "ｷｰ Window の作成に失敗しました"},
            {"setting", worded(ErrorId::SettingNotSaved, "@"), "'@' の設定に失敗しました"},
            // A subject is put in as it is, even when it looks like a pattern.
            {"subject with a placeholder", worded(ErrorId::SettingNotSaved, "%s"), "'%s' の設定に失敗しました"},
            // Anything that is not the program's own error shows its own text.
            {"other error", errorText(std::runtime_error("disk on fire")), "disk on fire"},
            {"own error as std::exception",
             errorText(static_cast<const std::exception&>(AppError(ErrorId::FolderNotFound, "/x"))),
             "ﾌｫﾙﾀﾞ '/x' が見つかりません"},
        });
    }

    void statusBar()
    {
        using Kind = StatusNote::Kind;
        // The number in a note is its file count, and zero is still written out, as in the stopped
        // run. RenamesUnsupported shows the folder in the third field instead of the count, and
        // DateOrderStopped shows neither. A default note gives an empty text. Large counts get no
        // digit grouping: 100000 stays "100000".
        compareAll({
            {"no files", fileCountText(0), "0 個のｵﾌﾞｼﾞｪｸﾄ"},
            {"many files", fileCountText(100000), "100000 個のｵﾌﾞｼﾞｪｸﾄ"},
            {"no note", statusNoteText({}), ""},
            {"unchangeable", statusNoteText({Kind::Unchangeable, 3}), "3 個のﾌｧｲﾙは変更できません"},
            {"not renamed", statusNoteText({Kind::NotRenamed, 1}), "1 個のﾌｧｲﾙを変更できませんでした"},
            {"run stopped", statusNoteText({Kind::RunStopped, 0}), "0 個のﾌｧｲﾙを変更して中止しました"},
            {"not restored", statusNoteText({Kind::NotRestored, 12}), "12 個のﾌｧｲﾙを戻せませんでした"},
            {"undo stopped", statusNoteText({Kind::UndoStopped, 7}), "7 個のﾌｧｲﾙを戻して中止しました"},
            {"renames unsupported", statusNoteText({Kind::RenamesUnsupported, 0, "/mnt/card/"}),
             "/mnt/card/ のﾌｧｲﾙｼｽﾃﾑはﾌｧｲﾙ名の変更に対応していません"},
            {"date order stopped", statusNoteText({Kind::DateOrderStopped, 0}),
             "撮影日時の読み込みを中止し、名前順に並べました"},
        });
    }

    void runConfirmation()
    {
        // Begins with a blank line because it is appended to whatever comes before, and it closes
        // the text with the question, so it has to come last, after the date order line.
        const std::string warning = "\n\n拡張子を変更すると、ﾌｧｲﾙが使えなくなるかもしれません。\n\n変更しますか？";
        // The fields are the folder, numbering by date, a changed extension, then two counts:
        // files placed by modification date and files with no known date. With 3 and 1, each count
        // adds its own line; left out, as in the "by date" row, they add nothing.
        compareAll({
            {"plain", confirmationText({"/p/", false, false}), "/p/ 内のﾌｧｲﾙ名を変更します。"},
            {"by date", confirmationText({"/p/", true, false}), "/p/ 内のﾌｧｲﾙ名を変更します。\n撮影日時の順に連番を付けます。"},
            {"extension", confirmationText({"/p/", false, true}), "/p/ 内のﾌｧｲﾙ名を変更します。" + warning},
            {"both", confirmationText({"/p/", true, true}),
             "/p/ 内のﾌｧｲﾙ名を変更します。\n撮影日時の順に連番を付けます。" + warning},
            {"by date, some without", confirmationText({"/p/", true, false, 3, 1}),
             "/p/ 内のﾌｧｲﾙ名を変更します。\n撮影日時の順に連番を付けます。"
             "\n3 個のﾌｧｲﾙは撮影日時が読めないため、更新日時の順に置きます。"
             "\n1 個のﾌｧｲﾙは日時が分からないため、最後に置きます。"},
        });
    }

    void refusedRows()
    {
        // The reason follows a shared opening and a colon; called without a reason, refusalText
        // gives that opening alone.
        compareAll({
            {"not plain", refusalText(RefusalReason::NotPlain), "変更できません: 名前が長すぎるか、使えない文字を含みます"},
            {"not in folder", refusalText(RefusalReason::NotInFolder), "変更できません: ﾌｧｲﾙがﾌｫﾙﾀﾞにありません"},
            {"source twice", refusalText(RefusalReason::SourceTwice),
             "変更できません: 同じﾌｧｲﾙを2つの名前に変更しようとしています"},
            {"target taken", refusalText(RefusalReason::TargetTaken), "変更できません: 新しい名前が他のﾌｧｲﾙと重なります"},
            {"same to the folder", refusalText(RefusalReason::TargetSameToFolder),
             "変更できません: このﾌｫﾙﾀﾞは大文字と小文字を区別しないため、新しい名前が他のﾌｧｲﾙと重なります"},
            {"target held", refusalText(RefusalReason::TargetHeld), "変更できません: 新しい名前のﾌｧｲﾙかﾌｫﾙﾀﾞが既にあります"},
            {"waits on refused", refusalText(RefusalReason::WaitsOnRefused),
             "変更できません: 新しい名前を使っているﾌｧｲﾙが変更できません"},
            {"no reason known", refusalText(), "変更できません"},
        });
    }

    void dates()
    {
        using kirabo::DateTaken;
        // 2024-05-03 05:22:01 UTC, shown at +09:00.
        const std::int64_t moment = 1714713721;
        // The helper leaves ofShot unset; setting it changes the label of the same Modified date
        // from 更新日時 to 組の更新日時.
        DateTaken shotDate = date(DateTaken::Modified, moment);
        shotDate.ofShot = true;
        // The offset moves the clock time even when hasOffset is false; the flag only decides
        // whether the offset is printed. So -90 minutes turns 05:22:01 into 03:52:01 with nothing
        // after it, while 540 with the flag gives 14:22:01 +09:00. 250000000 nanoseconds at two
        // digits print as ".25". An Unknown source hides the moment even though one is set.
        compareAll({
            {"taken", dateText(date(DateTaken::Taken, moment, 250000000, 2, true, 540)),
             "撮影日時 2024/05/03 14:22:01.25 +09:00"},
            {"image date", dateText(date(DateTaken::ImageDate, moment)), "画像の日時 2024/05/03 05:22:01"},
            {"video", dateText(date(DateTaken::Created, moment, 0, 0, true, 540)),
             "動画の作成日時 2024/05/03 14:22:01 +09:00"},
            {"a shot's date", dateText(shotDate), "組の更新日時 2024/05/03 05:22:01"},
            {"modified", dateText(date(DateTaken::Modified, moment, 0, 0, false, -90)), "更新日時 2024/05/03 03:52:01"},
            {"unknown", dateText(date(DateTaken::Unknown, moment)), "日時不明"},
        });
    }
};

// The wording functions are called directly and no window is made, so the test runs without an
// application object.
QTEST_APPLESS_MAIN(WordingTest)

#include "WordingTest.moc"
