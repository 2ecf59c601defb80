// Listing a folder of 10 000 small photos ordered by the date each was
// taken, beside a bare loop that lists the folder, opens each file and reads
// its first 64 KiB; then the same with a tenth of the files videos (QuickTime,
// made once by ffmpeg when it is installed). Prints best-of-N times and their
// ratio to the bare loop, and the dates read by the helper processes beside
// the same read in this process; it never passes or fails.

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <numeric>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "DateTaken.h"
#include "Engine.h"
#include "MemoryForm.h"
#include "PhotoFixture.h"
#include "RenameNoReplace.h"

namespace fs = std::filesystem;
using namespace kirabo;

namespace {

constexpr int fileCount = 10000;
constexpr std::size_t fileSize = 8192;  // a small photo: metadata, tables, a little image data
constexpr int rounds = 9;

double elapsedMs(const std::function<void()>& run)
{
    const auto t0 = std::chrono::steady_clock::now();
    run();
    const auto t1 = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::milli>(t1 - t0).count();
}

// Photos of two cameras whose names interleave by time, each with its date
// taken (some with sub-seconds and an offset) written into a copy of one
// template photo.
// A QuickTime video with its creation date, its header after its pictures
// as a camera writes it; empty when ffmpeg is missing.
std::string videoTemplate(const std::string& scratch)
{
    const std::string command = "ffmpeg -loglevel error -y -f lavfi -i testsrc=s=64x48:d=1 -c:v mpeg4 "
                                "-metadata com.apple.quicktime.creationdate=2024-05-03T10:00:00+0900 "
                                "-movflags use_metadata_tags "
                                + scratch + " 2>/dev/null";
    if (std::system(command.c_str()) != 0)
        return {};
    std::string video = readFile(scratch);
    fs::remove(scratch);
    return video;
}

void makeFolder(const std::string& folder, bool withVideos)
{
    const std::string scratch = folder + ".template.jpg";
    test::writePhoto(scratch, {"2024:05:03 10:00:00", "00", "+09:00", "2024:05:03 10:00:00"});
    std::string photo = readFile(scratch);
    fs::remove(scratch);
    photo.resize(fileSize, '\0');
    std::vector<std::size_t> dateAt;
    for (std::size_t at = photo.find("2024:05:03 10:00:00"); at != std::string::npos;
         at = photo.find("2024:05:03 10:00:00", at + 1))
        dateAt.push_back(at);

    const std::string video = withVideos ? videoTemplate(folder + ".template.mov") : std::string();
    const std::size_t videoDateAt = video.find("2024-05-03T10:00:00");

    std::vector<int> minutes(fileCount);
    for (int i = 0; i < fileCount; ++i)
        minutes[i] = i;
    std::shuffle(minutes.begin(), minutes.end(), std::mt19937(42));
    for (int i = 0; i < fileCount; ++i) {
        const int m = minutes[i];
        char date[32];
        std::snprintf(date, sizeof date, "2024:%02d:%02d %02d:%02d:%02d", 1 + m / 1440 % 12, 1 + m / 60 / 24 % 28,
                      m / 60 % 24, m % 60, i % 60);
        char name[32];
        if (!video.empty() && i % 10 == 0) {
            std::string bytes = video;
            date[4] = date[7] = '-';
            date[10] = 'T';
            bytes.replace(videoDateAt, 19, date, 19);
            std::snprintf(name, sizeof name, "MVI_%04d.MOV", i);
            writeFile(folder + name, bytes);
            continue;
        }
        std::string bytes = photo;
        for (const std::size_t at : dateAt)
            bytes.replace(at, 19, date, 19);
        std::snprintf(name, sizeof name, i % 2 ? "DSC%05d.JPG" : "IMG_%04d.JPG", i);
        writeFile(folder + name, bytes);
    }
}

std::size_t bareOpenAndRead(const std::string& folder)
{
    static std::vector<char> buffer(64 * 1024);
    std::size_t bytes = 0;
    const int folderFd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = opendir(folder.c_str());
    while (const dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue;
        const int fd = openat(folderFd, entry->d_name, O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        const ssize_t got = read(fd, buffer.data(), buffer.size());
        bytes += got > 0 ? std::size_t(got) : 0;
        close(fd);
    }
    closedir(dir);
    close(folderFd);
    return bytes;
}


// The dates read in this process, without a helper: dateTaken for every
// file on two threads, in batches of 16, then
// ordered as orderByDateTaken orders them.
void readInProcess(int folderFd, std::vector<std::string>& names)
{
    std::vector<DateTaken> read(names.size());
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
        for (;;) {
            const std::size_t first = next.fetch_add(16);
            if (first >= names.size())
                return;
            for (std::size_t i = first; i < std::min(names.size(), first + 16); ++i)
                read[i] = dateTaken(folderFd, names[i]);
        }
    };
    std::thread second(work);
    work();
    second.join();
    std::vector<std::size_t> order(names.size());
    std::iota(order.begin(), order.end(), std::size_t(0));
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return earlier(read[a], read[b]) || (!earlier(read[b], read[a]) && naturalLess(names[a], names[b]));
    });
    std::vector<std::string> ordered;
    ordered.reserve(names.size());
    for (const std::size_t i : order)
        ordered.push_back(std::move(names[i]));
    names = std::move(ordered);
}

// Times the listing of `folder` by date beside the bare loop over it.
void measure(const std::string& folder, const char* what)
{
    test::MemoryForm form;
    Engine engine(form, "");

    const FolderHandle handle(folder);
    std::vector<std::string> names;
    std::vector<DateTaken> dates;
    std::size_t bytes = 0, rows = 0, dated = 0, videos = 0;
    bool ordered = true;  // nothing stops the ordering here, so it always ends
    // The rounds interleave the four, so a busy moment on the machine falls
    // on all of them alike; each keeps its best time.
    double bare = 1e300, byDate = 1e300, readOnly = 1e300, inProcess = 1e300, byName = 1e300;
    for (int r = 0; r < rounds; ++r) {
        bare = std::min(bare, elapsedMs([&] { bytes = bareOpenAndRead(folder); }));
        form.order = ListingOrder::ByDateTaken;
        byDate = std::min(byDate, elapsedMs([&] { engine.ListF(folder); }));
        rows = form.before.size();
        dated = videos = 0;
        for (const DateTaken& date : form.dates) {
            dated += date.source == DateTaken::Taken || date.source == DateTaken::Created;
            videos += date.source == DateTaken::Created;
        }
        names = form.before;
        readOnly = std::min(readOnly, elapsedMs([&] { ordered = orderByDateTaken(handle.fd(), names, dates) && ordered; }));
        inProcess = std::min(inProcess, elapsedMs([&] { readInProcess(handle.fd(), names); }));
        form.order = ListingOrder::ByName;
        byName = std::min(byName, elapsedMs([&] { engine.ListF(folder); }));
    }

    std::printf("%s\nfiles: %zu listed, %zu with their recorded date (%zu videos), %zu bytes read by the bare loop; "
                "best of %d runs\n",
                what, rows, dated, videos, bytes, rounds);
    std::printf("  %-36s %9.2f ms   1.00x\n", "bare readdir + open + read 64 KiB", bare);
    std::printf("  %-36s %9.2f ms %6.2fx\n", "ListF by date taken (with ListB)", byDate, byDate / bare);
    std::printf("  %-36s %9.2f ms %6.2fx\n", "reading and ordering the dates alone", readOnly, readOnly / bare);
    std::printf("  %-36s %9.2f ms %6.2fx   (the helpers cost %+.1f %%)\n", "the same, read in this process", inProcess,
                inProcess / bare, (readOnly / inProcess - 1) * 100);
    std::printf("  %-36s %9.2f ms %6.2fx\n", "ListF by name (with ListB)", byName, byName / bare);
    if (!ordered)
        std::printf("warning: ordering the dates alone stopped before it ended\n");
}

} // namespace

int main()
{
    setenv("TZ", "UTC", 1);
    std::string root = (fs::temp_directory_path() / "kirabo-bench-XXXXXX").string();
    if (!mkdtemp(root.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string photos = root + "/photos/", mix = root + "/mix/";
    fs::create_directory(photos);
    fs::create_directory(mix);
    std::printf("making %d photos of %zu bytes in %s, and a mix with a tenth videos in %s ...\n", fileCount,
                fileSize, photos.c_str(), mix.c_str());
    makeFolder(photos, false);
    makeFolder(mix, true);

    measure(photos, "photos");
    measure(mix, "a tenth videos");

    fs::remove_all(root);
    return 0;
}
