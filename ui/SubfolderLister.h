#pragma once
// Lists the subfolders of the folder tree on a worker thread of its own, so a
// slow or huge folder never holds up the dialog. Only the latest request
// matters: a newer one replaces a waiting one and stops a running one. The
// worker ends with this object.

#include <QObject>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

class SubfolderLister : public QObject {
    Q_OBJECT
public:
    explicit SubfolderLister(QObject* parent = nullptr);
    ~SubfolderLister() override;

    // Asks for the subfolders of `folder`; `listed` brings them back on this
    // object's thread, tagged with `id`.
    void request(std::uint64_t id, const std::string& folder);

signals:
    void listed(std::uint64_t id, const std::vector<std::string>& names);

private:
    struct Request {
        std::uint64_t id;
        std::string folder;
    };
    void work();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::optional<Request> waiting_;
    std::uint64_t latestId_ = 0;
    bool stopping_ = false;
    std::thread worker_;
};
