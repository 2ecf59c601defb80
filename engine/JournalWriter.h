#pragma once
// Writing the journal of a run (JournalFormat.h), in the run format, as it
// goes and without holding it, and marking it Finished in place once the
// run is over.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "FileIdentity.h"
#include "FileReplacement.h"
#include "JournalFormat.h"

namespace kirabo {

// The identity of row `row`'s file before the run; nothing for a row that
// does not move.
using IdentityOfRow = std::function<std::optional<FileIdentity>(std::size_t row)>;
// The print of row `row`'s file's content; nothing for most rows.
using PrintOfRow = std::function<std::optional<ContentPrint>(std::size_t row)>;

// Writes the journal of one run. Every failure is an AppError
// FileNotWritable naming the journal.
class RunJournal {
public:
    // Prepares the journal's folder, creating it when missing; the old
    // journal stays as it was until record() replaces it.
    explicit RunJournal(const std::string& path);
    ~RunJournal();

    // Records every row, with `identityOf` (and `printOf` and `hashOf`,
    // for the rows with an identity) asked once per row, in one write
    // of the whole file, before any rename, with the state Planned.
    // `temporaryNames` holds one entry per row, empty where the row goes
    // straight, or no entries when every row does.
    void record(const RunHeader& header, const std::vector<std::string>& oldNames,
                const std::vector<std::string>& newNames, const std::vector<std::string>& temporaryNames,
                const IdentityOfRow& identityOf, const PrintOfRow& printOf = {}, const PrintOfRow& hashOf = {});

    // Records that the run is over; its renames must be on disk already.
    // The journal recorded above is marked in place and sent to the disk
    // without waiting; one that another window put in its place since is
    // left alone. One changed in place since (another length, other bytes
    // where the mark goes) is not written into: an AppError FileNotWritable.
    void markFinished();

private:
    std::string path_;
    std::unique_ptr<FileReplacement> written_;  // the journal as last written, still open
    std::uint64_t stateAt_ = 0;                 // where the state's value lies in it
    std::uint64_t closingAt_ = 0;               // and the "Closing" value; 0 for none
    std::uint64_t size_ = 0;                    // its length as written
};

}  // namespace kirabo
