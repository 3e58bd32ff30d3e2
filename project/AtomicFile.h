// Atomic file replacement: a file is written in full under a temporary name
// in its own folder and renamed over the old one only when every write
// succeeded, so a reader sees either the old file or the whole new one, and a
// failed write leaves the old file intact and no temporary file behind.
// Shared by the project code and the stand-in tool chain.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

// Fills the temporary file: fd is open for writing on it, and tempPath names
// it for writers that open the file themselves (they may reopen and truncate
// it). Answers false on failure, with the reason in why (never null).
typedef std::function<bool(int fd, const std::string& tempPath, std::string* why)> TFileFiller;

// Writes the file at path through fill, as above. A symbolic link at path is
// followed, so the link survives, and the permissions of a file being
// replaced are kept. On failure (fill's own included, and an exception from
// fill, which is passed on after the temporary file is removed) answers
// false and, when why is given, puts the reason there.
bool ReplaceFileThrough(const std::string& path, const TFileFiller& fill, std::string* why);

// Writes content to path through ReplaceFileThrough.
bool WriteFileReplacing(const std::string& path, const std::string& content, std::string* why);

// What ReadWholeFile found at a path.
enum class EFileRead {
  Read,        // the whole content is in bytes
  NotOpened,   // the path does not open for reading
  Folder,      // the path names a folder
  NotRegular,  // the path names a device, a pipe or a socket
  TooLarge,    // the file holds more than the limit
  Failed,      // reading failed part way
};

// Reads the whole content of a regular file into bytes; anything else (a
// folder, a pipe, a device) is refused without reading from it or waiting
// for a writer. The reason of a failure is put into why.
EFileRead ReadWholeFile(const std::string& path, std::string& bytes, std::string& why,
                        uint64_t limit = UINT64_MAX);
