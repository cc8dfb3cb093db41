#pragma once
// Files as the system's logs and settings use them: appended and never truncated, replaced
// atomically, listed by wildcard without regard to letter case. Every function may be called
// from any thread; none waits on anything but the file system.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Appends bytes to a file, creating it (mode 0644) when missing, never truncating it.
// The file is opened and closed for this call. False when it cannot be opened or written.
bool AppendToFile(const std::string& path, std::string_view bytes);

// Reads a whole file; nullopt when it cannot be read.
std::optional<std::string> ReadWholeFile(const std::string& path);

// Writes a whole file through a temporary file beside it and an atomic rename, so that a reader
// sees the old or the new content, never a part. The temporary file is hidden (".name.XXXXXX"),
// synced before the rename and removed when anything fails. A new file gets mode 0644, an
// existing one keeps its mode. False when the path is a directory or cannot be written.
bool ReplaceFileAtomically(const std::string& path, std::string_view bytes);

bool FileExists(const std::string& path);       // a regular file (or anything but a directory)
bool DirectoryExists(const std::string& path);
// Size in bytes; -1 when the file does not exist (or is a directory).
int64_t FileSize(const std::string& path);
// Renames, replacing an existing target. False (errno kept) on failure.
bool MoveReplacing(const std::string& from, const std::string& to);
bool RemoveFile(const std::string& path);
// Creates a directory and its parents; true when it exists afterwards.
bool MakeDirectories(const std::string& path);

// dir + "/" + name, with no doubled separator; dir "" gives name.
std::string JoinPath(std::string_view dir, std::string_view name);
// The last component of a path, and everything before it (without the trailing "/").
// Trailing slashes are ignored; DirName of a bare name is "" and of "/x" is "/".
std::string BaseName(std::string_view path);
std::string DirName(std::string_view path);

// Names (not paths) of the entries of `dir` that match `pattern` ('*' and '?' wildcards,
// letters compared without regard to case), sorted byte-wise, "." and ".." left out.
// Directories are listed too. "*.*" lists every entry, dotted or not. dir "" is the current
// directory. Empty when dir cannot be read.
std::vector<std::string> ListDirectory(const std::string& dir, std::string_view pattern);

// True when `pattern` ('*' any run, also empty; '?' one byte) matches all of `name`, ignoring
// ASCII letter case. Time grows at worst with pattern length times name length.
bool WildcardMatch(std::string_view pattern, std::string_view name);

}  // namespace platform
