#pragma once
// A file written afresh and put in place of the old one in one step: the
// bytes go to a temporary file beside it (mode 0600), which is flushed to
// disk and renamed over the old file, whose folder is flushed then too. A
// crash leaves the old file or the new one, never part of either. Where the
// path is a symbolic link, the file it leads to is replaced in its own folder
// and the link stays.

#include <cstdint>
#include <string>
#include <string_view>

namespace kirabo {

class FileReplacement {
public:
    // Creates the temporary file; throws std::system_error naming `path`.
    explicit FileReplacement(const std::string& path);
    // Removes the temporary file unless it was committed.
    ~FileReplacement();
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;

    // Buffered; a failure is reported by commit().
    void append(std::string_view bytes);
    // Appends `length` bytes of the file open as `fd`, from `offset`.
    void copy(int fd, std::uint64_t offset, std::uint64_t length);
    // The bytes appended so far.
    std::uint64_t size() const { return size_; }

    // Flushes the file, renames it over the old one and flushes the folder.
    // Throws std::system_error naming the path; the old file is then
    // untouched. The file stays open, for reading and writing, as fd().
    void commit();
    int fd() const { return fd_; }

private:
    bool flushBuffer();

    std::string path_;    // as given, for errors
    std::string target_;  // the file replaced, behind any links
    std::string temporary_;
    int fd_ = -1;
    bool committed_ = false;
    int error_ = 0;  // the first write error
    std::string buffer_;
    std::uint64_t size_ = 0;
};

}  // namespace kirabo
