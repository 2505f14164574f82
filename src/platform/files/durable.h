// Making finished files durable before they replace others: a flush of files by
// name, of the file systems that hold a batch of files, and of folders (so that
// the names made, renamed or removed in them survive a power loss).
//
// A batch that replaces files keeps this order: write every new file beside its
// target under a temporary name, flush them (FlushFileSystems once, or FlushFile
// for each), rename each over its target, then FlushFolder for each folder that
// got a rename. After a power loss each target is then either the old file or
// the complete new one, never a new name over lost contents.
//
// Paths are Windows paths mapped by platform/files/path.h. Every flush passes the file
// fault check as a flush of the named file or folder (platform/files/filefault.h).
// Failures return false with the Windows code in the thread's last error.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Writes the data and attributes of the file at `path` to the disk (the file is
// opened for reading only, so a read-only file can be flushed too).
bool FlushFile(std::string_view path);

// Writes every changed file of each file system that holds one of `paths` to
// the disk: one flush per file system, however many files the batch has.
bool FlushFileSystems(const std::vector<std::string>& paths);

// Writes the folder's entries to the disk.
bool FlushFolder(std::string_view folder);

}  // namespace platform
