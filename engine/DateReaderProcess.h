#pragma once
// Reading the dates files record in a helper process, so that a damaged or
// hostile file can cost its own date but never the program that lists it.
// The helper (kirabo-date-reader, installed beside the program or in its
// libexec folder) is handed the folder and then file names in batches over a
// socket; it answers each with the file's date, read as dateTaken reads it.
// It runs with limits: its address space, its processor time per file, no
// file it may write. A file whose reading crashes it, outlasts a limit or
// answers nonsense is given its modification time, and a new helper goes on
// with the files after it. A helper never outlives the thread that started
// it: a stop, the end of the reading or the end of the program ends it.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>
#include <sys/types.h>

#include "RecordedTime.h"  // DateTaken

namespace kirabo {

// The limits a helper runs with.
struct DateReaderLimits {
    // Its address space; 0 for none (a sanitizer build reserves terabytes).
    std::uint64_t memoryBytes = std::uint64_t(2) * 1024 * 1024 * 1024;
    // Processor time for one file, in whole seconds.
    unsigned cpuSecondsPerFile = 10;
    // Time for one file's answer, however spent (a file on a share that
    // stops answering): generous, since a RAW file may be read whole.
    unsigned wallSecondsPerFile = 120;
};

// For tests: the helper program to start, and its limits, in place of the
// installed one. Set before any dates are read.
void setDateReaderProgram(std::string path);
void setDateReaderLimits(const DateReaderLimits& limits);

// One helper and the folder it reads in, started when first asked.
class DateReaderProcess {
public:
    explicit DateReaderProcess(int folderFd);
    ~DateReaderProcess();
    DateReaderProcess(const DateReaderProcess&) = delete;
    DateReaderProcess& operator=(const DateReaderProcess&) = delete;

    // The dates of `names[i]` for i in [first, last) into `dates[i]`,
    // calling `read` after each. False, with the helper ended, once
    // `stopped` says so (it is asked a few times a second while the helper
    // reads). Where no helper can be started, the files give their
    // modification times.
    [[nodiscard]] bool readDates(const std::vector<std::string>& names, std::size_t first, std::size_t last,
                                 std::vector<DateTaken>& dates, const std::function<void()>& read,
                                 const std::function<bool()>& stopped);

    // How many helpers were started so far, for tests.
    unsigned starts() const { return starts_; }

private:
    bool start();
    void end();

    int folderFd_;
    pid_t pid_ = -1;
    int socket_ = -1;
    std::string received_;  // answers received and not yet taken
    unsigned starts_ = 0;
};

}  // namespace kirabo
