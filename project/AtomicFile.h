// Atomic file replacement: a file is written in full under a temporary name
// in its own folder and renamed over the old one only when every write
// succeeded, so a reader sees either the old file or the whole new one, and a
// failed write leaves the old file intact and no temporary file behind.
// Shared by the project code and the stand-in tool chain.
#pragma once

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
