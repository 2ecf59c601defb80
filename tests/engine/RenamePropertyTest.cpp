// Random small folders and random options: the run never loses or replaces a
// file, does exactly what the after-list showed except for the rows it marked,
// and the undo puts the folder back as it was, for good: after a restart it
// is not offered again and changes nothing when pressed all the same.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "Engine.h"
#include "MemoryForm.h"
#include "RenameFixture.h"

using namespace kirabo;
using kirabo::test::FolderSnapshot;
using kirabo::test::MemoryForm;
using kirabo::test::RenameFolder;

namespace {

template <typename T>
const T& pick(std::mt19937& random, const std::vector<T>& choices)
{
    return choices[std::uniform_int_distribution<std::size_t>(0, choices.size() - 1)(random)];
}

struct Options {
    std::string prefix;
    int start;
    DigitMode digits;
};

// Mostly names the plan itself will produce, so that rows wait for one
// another, form cycles and meet blockers; now and then anything else.
std::string randomName(std::mt19937& random, const Options& options, int files)
{
    static const std::vector<std::string> prefixes = {"N", "n", "file", "IMG_"};
    static const std::vector<std::string> extensions = {".jpg", ".JPG", ".png", "", ".tar.gz"};
    const bool planned = random() % 10 < 7;
    const std::string prefix = planned ? options.prefix : pick(random, prefixes);
    const int number = options.start + std::uniform_int_distribution<int>(0, files)(random);
    std::string digits = std::to_string(number);
    const std::size_t width = planned ? static_cast<std::size_t>(options.digits) + 1 : random() % 3 + 1;
    if (digits.size() < width)
        digits.insert(0, width - digits.size(), '0');
    return prefix + digits + (random() % 2 ? ".jpg" : pick(random, extensions));
}

std::size_t failuresIn(const StatusNote& note)
{
    return note.kind == StatusNote::Kind::NotRenamed ? note.count : 0;
}

TEST(RenameProperty, RunThenUndoRestoresEveryRandomFolder)
{
    const std::vector<std::string> prefixes = {"N", "n", "file", "IMG_", ".h"};
    for (unsigned seed = 1; seed <= 200; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 random(seed);
        RenameFolder folder;

        MemoryForm form;
        const Options options{pick(random, prefixes), std::uniform_int_distribution<int>(0, 12)(random),
                              static_cast<DigitMode>(random() % 3)};
        form.order = random() % 2 != 0 ? ListingOrder::ByName : ListingOrder::FileSystem;
        form.prefix = options.prefix;
        form.start = std::to_string(options.start);
        form.digits = options.digits;
        form.extMode = static_cast<ExtensionMode>(random() % 4);
        form.extension = pick(random, std::vector<std::string>{"jpg", ".png", ""});

        const int files = std::uniform_int_distribution<int>(1, 12)(random);
        if (seed % 3 == 0) {
            // Exactly the planned names, made in a shuffled order: listed
            // unsorted, the plan is a permutation of them, full of cycles.
            form.order = ListingOrder::FileSystem;
            form.extMode = ExtensionMode::Keep;
            std::vector<int> numbers(static_cast<std::size_t>(files));
            for (int i = 0; i < files; ++i)
                numbers[static_cast<std::size_t>(i)] = options.start + i;
            std::shuffle(numbers.begin(), numbers.end(), random);
            for (int number : numbers) {
                std::string digits = std::to_string(number);
                const std::size_t width = static_cast<std::size_t>(options.digits) + 1;
                if (digits.size() < width)
                    digits.insert(0, width - digits.size(), '0');
                folder.makeFiles({options.prefix + digits + ".jpg"}, " #" + digits);
            }
        } else {
            for (int i = 0; i < files; ++i)
                folder.makeFiles({randomName(random, options, files)}, " #" + std::to_string(i));
        }
        // Entries that are never listed but may hold planned names.
        const int blockers = std::uniform_int_distribution<int>(0, 4)(random);
        for (int i = 0; i < blockers; ++i) {
            std::string name = randomName(random, options, files);
            if (random() % 2 == 0)
                name = "." + name;  // hidden; with the prefix ".h" also a planned name
            if (std::filesystem::exists(folder.folder + name))
                continue;
            if (random() % 2)
                folder.makeFolder(name);
            else
                folder.makeFiles({name}, " hidden");
        }
        Engine engine(form, folder.journal);
        ASSERT_TRUE(engine.ReadRegDir());
        if (form.before.empty())
            continue;  // everything drawn was hidden

        const FolderSnapshot original = folder.snapshot();
        const std::vector<std::string> before = form.before, after = form.after;
        const std::vector<std::size_t> marked = form.marked;
        engine.Button1Click();
        const FolderSnapshot renamed = folder.snapshot();

        EXPECT_EQ(renamed.size(), original.size());
        EXPECT_EQ(kirabo::test::contentsOf(renamed), kirabo::test::contentsOf(original));
        // Every row reached its planned name, except the rows marked before
        // the run and those waiting for a name a marked row could not leave;
        // they stayed where they were and were counted.
        std::size_t failed = 0;
        for (std::size_t i = 0; i < before.size(); ++i) {
            const auto target = renamed.find(after[i]);
            if (target != renamed.end() && target->second == original.at(before[i]))
                continue;
            ++failed;
            EXPECT_EQ(renamed.count(before[i]) ? renamed.at(before[i]) : "", original.at(before[i]));
            const bool isMarked = std::find(marked.begin(), marked.end(), i) != marked.end();
            if (!isMarked) {
                EXPECT_TRUE(target != renamed.end() && original.count(after[i])
                            && target->second == original.at(after[i]))
                    << "row " << i << " failed with its target free";
            }
        }
        EXPECT_GE(failed, marked.size());
        EXPECT_EQ(failuresIn(form.statusNote), failed);

        engine.Undo1Click();
        EXPECT_EQ(folder.snapshot(), original);
        if (marked.empty()) {
            EXPECT_NE(form.statusNote.kind, StatusNote::Kind::NotRestored) << form.statusNote.count;
        }

        // After a restart the undone run is not offered again, and an undo
        // pressed all the same changes nothing.
        MemoryForm restartedForm;
        restartedForm.order = form.order;
        Engine restarted(restartedForm, folder.journal);
        ASSERT_TRUE(restarted.ReadRegDir());
        restarted.startupUndoCheck(form.prefix);
        EXPECT_FALSE(restartedForm.undo);
        restarted.Undo1Click();
        EXPECT_EQ(folder.snapshot(), original);
        if (HasFailure())
            break;
    }
}

} // namespace
