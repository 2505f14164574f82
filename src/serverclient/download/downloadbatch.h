// Downloads that replace local files as one batch: each download is written and
// checked in a temporary file beside its target ("<target>.kvdl~", times set);
// Commit then flushes all of them (one flush per file system), renames each over
// its target in the order they were added, and flushes every folder that got a
// rename. After a power loss each target is the old file or the whole new one:
// never a file with the server's time over lost contents, which a later start
// would take as up to date and never fetch again.
//
// A file whose flush or rename fails keeps its old target, loses its temporary
// file and is reported in an error box ("Die Datei konnte nicht beschrieben
// werden: " with the target and the system's text). Temporary files of a batch
// that is never committed are removed by its destructor.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace serverclient {

class BlockPipeline;

class DownloadBatch {
public:
    DownloadBatch();
    ~DownloadBatch();
    DownloadBatch(const DownloadBatch&) = delete;
    DownloadBatch& operator=(const DownloadBatch&) = delete;

    // Takes a finished download: its closed temporary file and the target it
    // replaces (Windows paths).
    void Add(std::string temp, std::string target);
    size_t Pending() const { return files_.size(); }

    // Flush, renames, folder flushes (above). The number of files now in place;
    // the batch is empty afterwards.
    size_t Commit();

    // The threads and buffers that bring the blocks of the batch's downloads into
    // their files, made with the first download and kept for the next ones.
    BlockPipeline& Pipeline();

private:
    struct File {
        std::string temp, target;
        bool ready = true;
    };
    std::vector<File> files_;
    std::unique_ptr<BlockPipeline> pipeline_;
};

}  // namespace serverclient
