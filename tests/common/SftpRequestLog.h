#pragma once
// The request log of an SFTP server run at log level DEBUG3 (as
// delayed_share.sh runs it), or of the delaying proxy in front of an SMB
// server: how many requests of each kind the server answered between two
// looks. An SMB message that carries several commands at once (they cross
// the line together) counts as one request, named by them all.

#include <cstdio>
#include <fstream>
#include <map>
#include <string>

namespace kirabo::test {

// The server's request log, read from where the last look ended. Each
// request leaves a line "debugN: request ID: NAME ..." (a few leave two, with
// the same ID); its answer leaves "debugN: request ID: sent ...".
class RequestLog {
public:
    using Counts = std::map<std::string, long>;

    explicit RequestLog(std::string path) : path_(std::move(path)) { skip(); }

    // Forgets what was logged so far.
    void skip() { take(); }

    // The requests logged since the last look, by name.
    Counts take()
    {
        Counts counts;
        std::ifstream in(path_);
        in.seekg(offset_);
        std::string line;
        while (std::getline(in, line)) {
            if (in.eof())
                break; // a line still being written; read it next time
            offset_ += static_cast<std::streamoff>(line.size() + 1);
            unsigned level = 0;
            unsigned long id = 0;
            char name[64];
            if (std::sscanf(line.c_str(), "request %lu: %63s", &id, name) == 2) {
                ++counts[name];
                continue;
            }
            if (std::sscanf(line.c_str(), "debug%u: request %lu: %63s", &level, &id, name) != 3)
                continue;
            if (std::string(name) == "sent" || id == lastId_)
                continue; // an answer, or the same request's second line
            lastId_ = id;
            ++counts[name];
        }
        return counts;
    }

private:
    std::string path_;
    std::streamoff offset_ = 0;
    unsigned long lastId_ = ~0ul;
};

// All requests of `counts` together.
inline long total(const RequestLog::Counts& counts)
{
    long sum = 0;
    for (const auto& [name, count] : counts)
        sum += count;
    return sum;
}

} // namespace kirabo::test
