#include "serverclient/download/downloadbatch.h"

#include <set>

#include "base/callcode/callcode.h"
#include "base/messages/message.h"
#include "platform/error.h"
#include "platform/files/durable.h"
#include "platform/files/file.h"
#include "serverclient/channel/messagetext.h"
#include "serverclient/download/blockpipeline.h"
#include "serverclient/login/callcodes_login.h"

namespace serverclient {

namespace {

void FileErrorBox(const std::string& target, uint32_t error)
{
    const std::string text =
        "Die Datei konnte nicht beschrieben werden: " + target + "\nDateifehler: " + SystemText(error);
    ShowErrorBox(text.c_str(), CallCodeRec::CallCodeRec_CodeOnly(DB_GiveCode(serverclient::kCC_GetFileMessage)), 0, 0);
}

// The folder part of a Windows path, with its last separator.
std::string FolderOf(const std::string& path)
{
    const size_t cut = path.find_last_of("\\/");
    return cut == std::string::npos ? std::string(".") : path.substr(0, cut + 1);
}

}  // namespace

DownloadBatch::DownloadBatch() = default;

DownloadBatch::~DownloadBatch()
{
    for (const File& f : files_)
        platform::DeleteFile(f.temp);
}

BlockPipeline& DownloadBatch::Pipeline()
{
    if (!pipeline_)
        pipeline_ = std::make_unique<BlockPipeline>();
    return *pipeline_;
}

void DownloadBatch::Add(std::string temp, std::string target)
{
    files_.push_back({std::move(temp), std::move(target)});
}

size_t DownloadBatch::Commit()
{
    std::vector<File> files;
    files.swap(files_);
    if (files.empty())
        return 0;
    // One flush per file system; when that fails, each file on its own, so that
    // only the files that cannot be made durable stay out.
    std::vector<std::string> temps;
    for (const File& f : files)
        temps.push_back(f.temp);
    if (!platform::FlushFileSystems(temps)) {
        for (File& f : files) {
            if (!platform::FlushFile(f.temp)) {
                FileErrorBox(f.target, platform::GetLastError());
                platform::DeleteFile(f.temp);
                f.ready = false;
            }
        }
    }
    size_t placed = 0;
    std::set<std::string> folders;
    for (File& f : files) {
        if (!f.ready)
            continue;
        if (!platform::MoveFile(f.temp, f.target, platform::kMoveReplaceExisting)) {
            FileErrorBox(f.target, platform::GetLastError());
            platform::DeleteFile(f.temp);
            continue;
        }
        ++placed;
        folders.insert(FolderOf(f.target));
    }
    // The renames themselves: a folder that cannot be flushed holds either name
    // after a power loss, each with whole contents, so the files count as placed.
    for (const std::string& folder : folders)
        if (!platform::FlushFolder(folder))
            FileErrorBox(folder, platform::GetLastError());
    return placed;
}

}  // namespace serverclient
