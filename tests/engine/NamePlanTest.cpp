/*
 * Checks the rules that turn a list of file names into numbered new ones, without making any files
 * on disk. Some tests call planNames, numberText, markedRows, naturalLess and pathCaption
 * directly; others fill a MemoryForm and let Engine::ListB work on its fields, which shows how a
 * typed start number or extension is rewritten and when start is enabled. A new name is the
 * prefix, then the start number plus the row's index, then the extension. The marking functions
 * compare such names with the old ones and with the names of unlisted entries.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <unordered_set>
#include <vector>

#include "Engine.h"
#include "MemoryForm.h"
#include "NamePlan.h"

using namespace kirabo;

namespace {

// One run of planNames: the options to plan with and the names expected, where after[i] belongs to
// before[i].
struct PlanCase {
    // Becomes part of the test's name, so it must be unique in the table and made of letters,
    // digits or underscores.
    const char* name;
    std::vector<std::string> before;
    // Holds at most 65535, but the numbers of later rows may go past that.
    std::uint16_t start;
    DigitMode digits;
    ExtensionMode mode;
    // Matters in Replace mode; the cases for the other modes leave it empty.
    std::string extension;
    std::vector<std::string> after;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// PlanCase. Without it a failure would print the raw bytes of the struct.
void PrintTo(const PlanCase& c, std::ostream* os) { *os << c.name; }

class Plan : public ::testing::TestWithParam<PlanCase> {};

TEST_P(Plan, GivesEveryRowItsNewName)
{
    const PlanCase& c = GetParam();
    PlanOptions options;
    options.prefix = "NEW";
    options.start = c.start;
    options.digits = c.digits;
    options.extensionMode = c.mode;
    options.extension = c.extension;
    EXPECT_EQ(planNames(c.before, options), c.after);
}

using D = DigitMode;
using E = ExtensionMode;

// The extension starts at the last dot: c.tar.gz keeps only .gz, .profile is all extension, and
// "x." keeps its bare dot. Upper and Lower change ASCII letters alone, so .jpé becomes .JPé. The
// digit mode sets a least width and never cuts: 100 with two digits stays 100. In the last case
// row 1 is 65535 + 1 = 65536, so the sum must not wrap at 16 bits.
INSTANTIATE_TEST_SUITE_P(
    Cases, Plan,
    ::testing::Values(
        PlanCase{"KeepTwoDigits", {"a.jpg", "b.JPG"}, 0, D::TwoDigits, E::Keep, "", {"NEW00.jpg", "NEW01.JPG"}},
        PlanCase{"Upper", {"a.jpg", "b.JPG"}, 0, D::TwoDigits, E::Upper, "", {"NEW00.JPG", "NEW01.JPG"}},
        PlanCase{"Lower", {"a.jpg", "b.JPG"}, 0, D::TwoDigits, E::Lower, "", {"NEW00.jpg", "NEW01.jpg"}},
        PlanCase{"LastDotOnly", {"c.tar.gz"}, 7, D::ThreeDigits, E::Keep, "", {"NEW007.gz"}},
        PlanCase{"NoExtension", {"readme"}, 5, D::Plain, E::Keep, "", {"NEW5"}},
        PlanCase{"WiderThanMode", {"d.txt"}, 100, D::TwoDigits, E::Keep, "", {"NEW100.txt"}},
        PlanCase{"AllExtension", {".profile"}, 0, D::TwoDigits, E::Keep, "", {"NEW00.profile"}},
        PlanCase{"TrailingDot", {"x."}, 0, D::Plain, E::Keep, "", {"NEW0."}},
        PlanCase{"ReplaceEverywhere", {"a.jpg", "b", "c.tar.gz"}, 1, D::Plain, E::Replace, ".JPG",
                 {"NEW1.JPG", "NEW2.JPG", "NEW3.JPG"}},
        PlanCase{"UpperLeavesNonAscii", {"p.jpé", "q.ǆx"}, 0, D::Plain, E::Upper, "", {"NEW0.JPé", "NEW1.ǆX"}},
        PlanCase{"LowerLeavesNonAscii", {"p.ÄBC"}, 0, D::Plain, E::Lower, "", {"NEW0.Äbc"}},
        PlanCase{"ThreeDigitsAcrossWidths", {"a", "b", "c"}, 9, D::ThreeDigits, E::Keep, "",
                 {"NEW009", "NEW010", "NEW011"}},
        PlanCase{"NumbersBeyond16Bits", {"a", "b"}, 65535, D::Plain, E::Keep, "", {"NEW65535", "NEW65536"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PlanOrder, TwelveFilesNumberInListOrder)
{
    // The names run backwards through the alphabet, so any sorting inside planNames would show.
    // Twelve rows also pass from 9 to 10, where an order by text would put NEW10 before NEW2.
    const std::vector<std::string> before{"z.a", "y", "x", "w", "v", "u", "t", "s", "r", "q", "p", "o"};
    PlanOptions options;
    options.prefix = "NEW";
    options.digits = DigitMode::Plain;
    const std::vector<std::string> after = planNames(before, options);
    EXPECT_EQ(after, (std::vector<std::string>{"NEW0.a", "NEW1", "NEW2", "NEW3", "NEW4", "NEW5", "NEW6", "NEW7",
                                               "NEW8", "NEW9", "NEW10", "NEW11"}));
}

TEST(NumberText, PadsByDigitMode)
{
    struct Case { std::int32_t n; DigitMode digits; const char* text; };
    // The cases sit on both sides of each width: 9 is padded to 09 or 009, 99 to 099, and 100
    // fills three digits without padding.
    for (const Case& c : {Case{0, D::Plain, "0"}, Case{9, D::TwoDigits, "09"}, Case{10, D::TwoDigits, "10"},
                          Case{100, D::TwoDigits, "100"}, Case{9, D::ThreeDigits, "009"},
                          Case{10, D::ThreeDigits, "010"}, Case{99, D::ThreeDigits, "099"},
                          Case{100, D::ThreeDigits, "100"}, Case{65535, D::ThreeDigits, "65535"}})
        EXPECT_EQ(numberText(c.n, c.digits), c.text) << c.n;
}

// The window's fields as ListB leaves them.
struct FieldCase {
    const char* name;
    // What the user typed, before ListB runs.
    std::string startText;
    // What the field holds afterwards; equal to startText where ListB leaves the text alone.
    std::string startAfter;
    // The new name of a.jpg, which shows the number that was really used.
    std::string firstRow;
};

void PrintTo(const FieldCase& c, std::ostream* os) { *os << c.name; }

class StartField : public ::testing::TestWithParam<FieldCase> {};

TEST_P(StartField, IsNormalisedAndNumbersFromIt)
{
    const FieldCase& c = GetParam();
    test::MemoryForm form;
    // The rows are put in directly, so ListB has names to plan without a folder being listed
    // first.
    form.before = {"a.jpg", "b.jpg"};
    form.start = c.startText;
    Engine engine(form, "");
    EXPECT_TRUE(engine.ListB());
    EXPECT_EQ(form.start, c.startAfter);
    ASSERT_EQ(form.after.size(), 2u);
    EXPECT_EQ(form.after[0], c.firstRow);
    EXPECT_TRUE(form.startEnabled);
    // Together with the next check: the wait display was raised at least once, and each raise was
    // matched by a release.
    EXPECT_EQ(form.waitDepth, 0);
    EXPECT_GT(form.waitShown, 0);
}

// Values above 998 are rewritten as 999, so 1500 and 0999 both end as 999, while 998 stays. Text
// that gives no usable number (empty, 12a, or too large) is left as typed and numbering starts at
// 0. "-1" also stays, but numbers from 65535, its value in 16 unsigned bits. A dollar sign marks
// hexadecimal, and the leading space is accepted: $1F is 16 + 15 = 31.
INSTANTIATE_TEST_SUITE_P(
    Cases, StartField,
    ::testing::Values(FieldCase{"Above998", "1500", "999", "NEW999.jpg"},
                      FieldCase{"LeadingZero", "0999", "999", "NEW999.jpg"},
                      FieldCase{"Exactly999", "999", "999", "NEW999.jpg"},
                      FieldCase{"Exactly998", "998", "998", "NEW998.jpg"},
                      FieldCase{"Empty", "", "", "NEW00.jpg"},
                      FieldCase{"Unreadable", "12a", "12a", "NEW00.jpg"},
                      FieldCase{"TooLarge", "99999999999", "99999999999", "NEW00.jpg"},
                      FieldCase{"MinusOne", "-1", "-1", "NEW65535.jpg"},
                      FieldCase{"Hex", " $1F", " $1F", "NEW31.jpg"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ExtensionField, ReplaceModeGivesItALeadingDot)
{
    struct Case { const char* field; const char* fieldAfter; const char* secondRow; };
    // An empty field becomes a lone dot, jpg gains one, and .JPG is not given a second. Row 1 is
    // checked because b.tar.gz has two dots, and nothing of its old ending may remain.
    for (const Case& c : {Case{"", ".", "NEW01."}, Case{"jpg", ".jpg", "NEW01.jpg"}, Case{".JPG", ".JPG", "NEW01.JPG"}}) {
        test::MemoryForm form;
        form.before = {"a.png", "b.tar.gz"};
        form.extMode = ExtensionMode::Replace;
        form.extension = c.field;
        Engine engine(form, "");
        engine.ListB();
        EXPECT_EQ(form.extension, c.fieldAfter);
        ASSERT_EQ(form.after.size(), 2u);
        EXPECT_EQ(form.after[1], c.secondRow);
    }
}

TEST(EmptyFolder, EmptiesThePlanAndDisablesStartButNormalisesStart)
{
    test::MemoryForm form;
    form.before = {"a.jpg"};
    Engine engine(form, "");
    // A first plan with one file enables start, so the later check sees it being switched off.
    engine.ListB();
    ASSERT_TRUE(form.startEnabled);

    form.before = {};
    form.start = "1500";
    form.extMode = ExtensionMode::Replace;
    form.extension = "jpg";
    // A note left by earlier work; planning must reset it even when there are no rows.
    form.statusNote = {StatusNote::Kind::NotRenamed, 1};
    engine.ListB();
    EXPECT_TRUE(form.after.empty());
    EXPECT_FALSE(form.startEnabled);
    EXPECT_EQ(form.start, "999");
    // Unlike the start number, the extension is not given its dot while the list is empty,
    // although the mode is Replace.
    EXPECT_EQ(form.extension, "jpg");
    EXPECT_EQ(form.statusNote, StatusNote{});
    EXPECT_EQ(form.waitDepth, 0);
}

TEST(Marks, NamesThatCannotBeGivenAreMarked)
{
    // The plan gives NEW0.txt, NEW1.txt and NEW2.txt. Both of the last two are in the unlisted
    // set, but only row 1 would have to take a name it does not already have.
    const std::vector<std::string> before{"a.txt", "b.txt", "NEW2.txt"};
    const std::unordered_set<std::string> unlisted{"NEW1.txt", "NEW2.txt", "sub"};
    PlanOptions options;
    options.prefix = "NEW";
    const std::vector<std::string> after = planNames(before, options);
    // Row 2 keeps its own name; row 1 would land on an unlisted entry.
    EXPECT_EQ(unchangeableRows(before, after, unlisted), (std::vector<std::size_t>{1}));

    // No entry is in the way here. The names themselves are refused: first for the slash, then for
    // being longer than 255 bytes.
    options.prefix = "x/";
    EXPECT_EQ(unchangeableRows(before, planNames(before, options), {}), (std::vector<std::size_t>{0, 1, 2}));
    options.prefix = std::string(260, 'n');
    EXPECT_EQ(unchangeableRows(before, planNames(before, options), {}).size(), 3u);
}

// Each marked row keeps why it cannot be renamed, so the window can say it.
TEST(Marks, EachMarkedRowKeepsItsReason)
{
    using R = RefusalReason;
    const struct {
        const char* what;
        std::vector<std::string> before, after;
        std::unordered_set<std::string> unlisted;
        // Whether the folder treats spellings that differ in case, such as N.jpg and n.JPG, as one
        // name.
        bool ignoresCase;
        // The marked rows in ascending order; reasons[i] explains rows[i], so both lists have the
        // same length.
        std::vector<std::size_t> rows;
        std::vector<R> reasons;
    } cases[] = {
        {"new name with a slash", {"a.txt", "b.txt"}, {"x/0.txt", "N1.txt"}, {}, false, {0}, {R::NotPlain}},
        {"new name too long", {"a.txt"}, {std::string(256, 'n')}, {}, false, {0}, {R::NotPlain}},
        {"held by a folder or hidden file", {"a.txt", "b.txt"}, {"N0.txt", "N1.txt"}, {"N1.txt"}, false, {1},
         {R::TargetHeld}},
        {"held by a file keeping its name", {"a.txt", "N1.txt"}, {"N1.txt", "N1.txt"}, {"sub"}, true, {0},
         {R::TargetHeld}},
        // "c" cannot move, so it holds its name like any file that stays; "a" waits on "b".
        {"waiting on rows that cannot move", {"a", "b", "c"}, {"b", "c", "x/"}, {}, false, {0, 1, 2},
         {R::WaitsOnRefused, R::TargetHeld, R::NotPlain}},
        {"the same new name twice", {"a", "b"}, {"N", "N"}, {}, true, {1}, {R::TargetTaken}},
        {"two spellings of one name where case is ignored", {"a.jpg", "b.jpg"}, {"N.jpg", "n.JPG"}, {}, true, {1},
         {R::TargetSameToFolder}},
        {"the same spellings where case counts", {"a.jpg", "b.jpg"}, {"N.jpg", "n.JPG"}, {}, false, {}, {}},
    };
    // When two rows want the same name the earlier one gets it, so only row 1 is marked for N and
    // N. A file that keeps its own name is different: it holds that name even against an earlier
    // row, which is then marked TargetHeld. unchangeableRows must give the same rows as
    // markedRows.
    for (const auto& c : cases) {
        const MarkedRows marked = markedRows(c.before, c.after, c.unlisted, c.ignoresCase);
        EXPECT_EQ(marked.rows, c.rows) << c.what;
        EXPECT_EQ(marked.reasons, c.reasons) << c.what;
        EXPECT_EQ(unchangeableRows(c.before, c.after, c.unlisted, c.ignoresCase), c.rows) << c.what;
    }
}

TEST(NaturalOrder, OrdersDigitRunsByValueIgnoringCase)
{
    struct Pair { std::string less, more; };
    // Digit runs compare as numbers of any length, so the long runs here must not pass through a
    // 64-bit integer. Leading zeros add no value: 000…01 is 1 and comes before 2. Names that are
    // equal by value and without case fall back to bytes, which puts File before file.
    for (const Pair& p : {Pair{"IMG2.jpg", "IMG10.jpg"}, Pair{"img2.jpg", "IMG10.jpg"}, Pair{"IMG2.jpg", "img10.jpg"},
                          Pair{"a", "B"}, Pair{"B", "c"}, Pair{"x9", "x10"}, Pair{"x", "x0"},
                          Pair{"IMG02", "IMG2"},  // equal by value: bytes decide
                          Pair{"File", "file"}, Pair{"a-1", "a1"}, Pair{"a1", "aa"},
                          Pair{"f99999999999999999999999", "f100000000000000000000000"},
                          Pair{"f000000000000000000000001", "f2"}, Pair{"é", "ê"}}) {
        // Both directions are checked, and a name against itself below, because std::sort needs a
        // strict ordering.
        EXPECT_TRUE(naturalLess(p.less, p.more)) << p.less << " < " << p.more;
        EXPECT_FALSE(naturalLess(p.more, p.less)) << p.more << " < " << p.less;
    }
    EXPECT_FALSE(naturalLess("same", "same"));

    const std::vector<std::string> expected{"a1", "A2", "a02b", "a2b", "A10", "a10b", "b", "IMG_1.JPG", "img_9.jpg",
                                            "IMG_10.jpg", "photo 7.jpg", "photo 12.jpg"};
    // Reversed and then rotated by five, so the sort starts from neither the right order nor its
    // exact reverse.
    std::vector<std::string> shuffled(expected.rbegin(), expected.rend());
    std::rotate(shuffled.begin(), shuffled.begin() + 5, shuffled.end());
    std::sort(shuffled.begin(), shuffled.end(),
              [](const std::string& a, const std::string& b) { return naturalLess(a, b); });
    EXPECT_EQ(shuffled, expected);
}

TEST(PathCaption, CutsAt45BytesOutsideCharacters)
{
    // 1 + 43 + 1 = 45 bytes is the longest path shown whole, and it needs no hint. One byte more
    // and the caption is the first 45 bytes plus "...", with the full path in the hint.
    const std::string folder45 = "/" + std::string(43, 'f') + "/";
    EXPECT_EQ(pathCaption(folder45).caption, folder45);
    EXPECT_EQ(pathCaption(folder45).hint, "");

    const std::string folder46 = "/" + std::string(44, 'f') + "/";
    EXPECT_EQ(pathCaption(folder46).caption, folder46.substr(0, 45) + "...");
    EXPECT_EQ(pathCaption(folder46).hint, folder46);

    // "写" takes bytes 45 to 47: it is left out whole.
    const std::string straddling = "/" + std::string(43, 'f') + "写真/";
    EXPECT_EQ(pathCaption(straddling).caption, "/" + std::string(43, 'f') + "...");
    EXPECT_EQ(pathCaption(straddling).hint, straddling);
}

} // namespace
