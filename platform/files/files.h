#pragma once
// Files as the system's logs and settings use them: appended and never truncated, replaced
// atomically, listed by wildcard without regard to letter case. Every function may be called
// from any thread; none waits on anything but the file system.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock/clock.h"

namespace platform {

// What a file that the system writes is for. The logs hold the cash history, the line trace
// and the settings: a kLog file is created readable by its owner and group only (0640), and a
// log directory 0750, whatever the umask; and a log is only ever opened as a regular file
// named by the path itself, never through a symbolic link planted at its name (nor at a FIFO or
// a device): such a name makes the open fail. A kOrdinary file is created 0644 (directories
// 0755), less the umask, following links.
enum class FileUse { kOrdinary, kLog };

// An open regular file, closed when it goes. Positions are byte offsets from the start; a read
// near the end gives fewer bytes. One thread at a time.
class File {
 public:
  enum class Mode {
    kAppend,     // write only; every write goes to the end
    kReadWrite,  // reads and writes anywhere
    kTruncate,   // emptied when opened, then as kReadWrite
  };

  // Opens the file, creating it when missing (never truncating it, except kTruncate). nullopt
  // when it cannot be opened; errno tells why.
  static std::optional<File> Open(const std::string& path, Mode mode, FileUse use);

  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File();

  // The length in bytes; -1 on error.
  int64_t Size() const;
  // How many names (hard links) the file has; -1 on error.
  int64_t Links() const;
  // Up to n bytes from offset into *bytes (fewer at the end). False on a read error.
  bool ReadAt(int64_t offset, size_t n, std::string* bytes) const;
  // Every byte of the file.
  bool ReadAll(std::string* bytes) const;
  // Writes all the bytes at offset (in kAppend mode: at the end). False on a write error.
  bool WriteAt(int64_t offset, std::string_view bytes);
  bool Append(std::string_view bytes);
  // Cuts the file to length bytes (or extends it with zeros). False on error.
  bool Truncate(int64_t length);
  // Closes now; false when the kernel refused the last writes.
  bool Close();

 private:
  explicit File(int fd) : fd_(fd) {}
  int fd_ = -1;
};

// Appends bytes to a file, creating it when missing, never truncating it. The file is opened
// and closed for this call. False when it cannot be opened or written.
bool AppendToFile(const std::string& path, std::string_view bytes,
                  FileUse use = FileUse::kOrdinary);

// Reads a whole regular file, as ReadRegularFile below without a limit: the settings and
// position files are read here, and a FIFO or a device at such a name is a file that cannot be
// read (nullopt), never one that the read waits on.
std::optional<std::string> ReadWholeFile(const std::string& path);
// Reads a whole regular file (a link to one is followed) of at most `limit` bytes. nullopt when
// the path leads to anything else (a directory, a FIFO, a device), cannot be read, or holds more
// than `limit` bytes. Only a regular file is ever opened: what the name leads to is looked at
// first, so a serial port named here is refused untouched and a FIFO's writer is never waited
// for; and the file read is the very one looked at, even when the name changes meanwhile. That
// open goes through the file's descriptor in the calling thread's /proc folder, which Linux
// always has, and which stays there for every thread of a process whose main thread has ended:
// without /proc nothing is opened, and the result is nullopt with errno ENOSYS.
std::optional<std::string> ReadRegularFile(const std::string& path, size_t limit);

// Writes a whole file through a temporary file beside it and an atomic rename, so that a reader
// sees the old or the new content, never a part. The temporary file is hidden (".name.XXXXXX"),
// synced before the rename and removed when anything fails. A kOrdinary file gets mode 0644
// when new; otherwise it keeps its mode and group, and its owner where this process may give
// it (root), so that a file shared through its group stays shared whoever saves it. A save by
// an account that is no member of the old group gives the file that account's group. A kLog
// file is always 0640. The rename replaces a
// symbolic link at the name, never its target. False when the path is a directory or cannot be
// written.
bool ReplaceFileAtomically(const std::string& path, std::string_view bytes,
                           FileUse use = FileUse::kOrdinary);

bool FileExists(const std::string& path);       // a regular file (or anything but a directory)
// True when nothing is at the name, or a regular file that has no other name is; false for a
// symbolic link (whatever it points to), a file with a second (hard) link, a directory, a FIFO
// or a device at the name. Writing over what it accepts changes no file known by another name.
bool IsRegularFileWithOneNameOrAbsent(const std::string& path);
bool DirectoryExists(const std::string& path);
// Size in bytes; -1 when the file does not exist (or is a directory).
int64_t FileSize(const std::string& path);
// The time of the last write to a file, in local time with milliseconds; nullopt when it does
// not exist (or is a directory).
std::optional<LocalTime> FileLastWriteTime(const std::string& path);
// Renames, replacing an existing target. False (errno kept) on failure.
bool MoveReplacing(const std::string& from, const std::string& to);
bool RemoveFile(const std::string& path);
// Creates a directory and its parents (kLog: each one it creates 0750); true when it exists
// afterwards. Directories that exist already keep their mode.
bool MakeDirectories(const std::string& path, FileUse use = FileUse::kOrdinary);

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
