#include "platform/files/files.h"
#include "platform/posix/posix_fd.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <limits>
#include <string>
#include <utility>

namespace platform {
namespace {

// Closes the descriptor on every path out of a function.
class FdCloser {
 public:
  explicit FdCloser(int fd) : fd_(fd) {}
  ~FdCloser() {
    if (fd_ >= 0) ::close(fd_);
  }
  FdCloser(const FdCloser&) = delete;
  FdCloser& operator=(const FdCloser&) = delete;
  int get() const { return fd_; }
  // Closes now and reports whether the kernel accepted the last writes.
  bool Close() {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

constexpr mode_t kOrdinaryFileMode = 0644;
constexpr mode_t kOrdinaryDirectoryMode = 0755;
constexpr mode_t kLogFileMode = 0640;
constexpr mode_t kLogDirectoryMode = 0750;

int OpenFlags(File::Mode mode) {
  switch (mode) {
    case File::Mode::kAppend:
      return O_WRONLY | O_APPEND;
    case File::Mode::kReadWrite:
      return O_RDWR;
    case File::Mode::kTruncate:
      return O_RDWR | O_TRUNC;
  }
  return O_RDWR;
}

// A log that is there already must be a regular file: the open above did not follow a link,
// and a FIFO or a device at the name is refused here.
int KeepIfRegular(int fd) {
  struct stat st;
  if (fd < 0) return -1;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) return fd;
  ::close(fd);
  errno = EINVAL;
  return -1;
}

// Every file the system writes is opened here, so that a log is created with its own mode
// whatever the umask and never through a link planted in the log directory. O_NONBLOCK keeps a
// FIFO at a log's name from holding the open; it changes nothing for a regular file.
int OpenForWriting(const std::string& path, int flags, FileUse use) {
  if (use == FileUse::kOrdinary) {
    return ::open(path.c_str(), flags | O_CREAT | O_CLOEXEC, kOrdinaryFileMode);
  }
  flags |= O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
  const int created = ::open(path.c_str(), flags | O_CREAT | O_EXCL, kLogFileMode);
  if (created >= 0) {
    ::fchmod(created, kLogFileMode);  // the umask may have taken bits away
    return created;
  }
  if (errno != EEXIST) return -1;
  return KeepIfRegular(::open(path.c_str(), flags));
}

// A directory this call has just made gets the log directory's mode whatever the umask.
void SetLogDirectoryMode(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  ::fchmod(fd, kLogDirectoryMode);
  ::close(fd);
}

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// The new name only becomes durable once its directory is on disk too; a failure here loses
// nothing that the rename did not already do, so it is not reported.
void SyncDirectory(const std::string& dir) {
  const int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// Creates a uniquely named file beside `path`; the name is hidden and does not end in ".tmp",
// so that neither a "*.tmp" clean-up nor a log scan takes it for one of its own.
int CreateTempBeside(const std::string& path, std::string& temp_path, FileUse use) {
  temp_path = JoinPath(DirName(path), "." + BaseName(path) + ".XXXXXX");
  const int fd = ::mkstemp(temp_path.data());
  if (fd < 0) return -1;
  struct stat old_file;
  mode_t mode = kLogFileMode;
  if (use == FileUse::kOrdinary) {
    mode = kOrdinaryFileMode;
    if (::stat(path.c_str(), &old_file) == 0) {
      mode = old_file.st_mode & 07777;
      posix::GiveOwnershipOf(fd, old_file);  // shared through its group, or saved by root
    }
  }
  ::fchmod(fd, mode);
  return fd;
}

bool WriteTemp(int raw_fd, std::string_view bytes) {
  FdCloser fd(raw_fd);
  if (!WriteAll(fd.get(), bytes)) return false;
  if (::fsync(fd.get()) != 0) return false;
  return fd.Close();
}

}  // namespace

std::optional<File> File::Open(const std::string& path, Mode mode, FileUse use) {
  const int fd = OpenForWriting(path, OpenFlags(mode), use);
  if (fd < 0) return std::nullopt;
  return File(fd);
}

File::File(File&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

File::~File() { Close(); }

int64_t File::Size() const {
  struct stat st;
  if (fd_ < 0 || ::fstat(fd_, &st) != 0) return -1;
  return static_cast<int64_t>(st.st_size);
}

int64_t File::Links() const {
  struct stat st;
  if (fd_ < 0 || ::fstat(fd_, &st) != 0) return -1;
  return static_cast<int64_t>(st.st_nlink);
}

bool File::ReadAt(int64_t offset, size_t n, std::string* bytes) const {
  bytes->assign(n, '\0');
  size_t got = 0;
  while (got < n) {
    const ssize_t r = ::pread(fd_, bytes->data() + got, n - got, static_cast<off_t>(offset + got));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return false;
    if (r == 0) break;
    got += static_cast<size_t>(r);
  }
  bytes->resize(got);
  return true;
}

bool File::ReadAll(std::string* bytes) const {
  const int64_t size = Size();
  return size >= 0 && ReadAt(0, static_cast<size_t>(size), bytes);
}

bool File::WriteAt(int64_t offset, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::pwrite(fd_, bytes.data(), bytes.size(), static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
    offset += n;
  }
  return true;
}

bool File::Append(std::string_view bytes) { return WriteAll(fd_, bytes); }

bool File::Truncate(int64_t length) {
  for (;;) {
    if (::ftruncate(fd_, static_cast<off_t>(length)) == 0) return true;
    if (errno != EINTR) return false;
  }
}

bool File::Close() {
  if (fd_ < 0) return true;
  return ::close(std::exchange(fd_, -1)) == 0;
}

bool AppendToFile(const std::string& path, std::string_view bytes, FileUse use) {
  std::optional<File> file = File::Open(path, File::Mode::kAppend, use);
  if (!file || !file->Append(bytes)) return false;
  return file->Close();
}

std::optional<std::string> ReadWholeFile(const std::string& path) {
  return ReadRegularFile(path, std::numeric_limits<size_t>::max());
}

std::optional<std::string> ReadRegularFile(const std::string& path, size_t limit) {
  struct stat st;
  FdCloser fd(posix::OpenRegularFile(path.c_str(), O_RDONLY, &st));
  if (fd.get() < 0) return std::nullopt;
  if (st.st_size > 0 && static_cast<uint64_t>(st.st_size) > limit) return std::nullopt;
  // The size is only a hint (a file may grow while it is read, a kernel file shows 0): the
  // read itself stops one byte past the limit.
  std::string out;
  char chunk[65536];
  for (;;) {
    const size_t room = limit - out.size();
    const size_t want = room >= sizeof chunk ? sizeof chunk : room + 1;
    const ssize_t n = ::read(fd.get(), chunk, want);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) return out;
    out.append(chunk, static_cast<size_t>(n));
    if (out.size() > limit) return std::nullopt;
  }
}

bool ReplaceFileAtomically(const std::string& path, std::string_view bytes, FileUse use) {
  if (DirectoryExists(path)) return false;
  std::string temp_path;
  const int fd = CreateTempBeside(path, temp_path, use);
  if (fd < 0) return false;
  if (!WriteTemp(fd, bytes) || ::rename(temp_path.c_str(), path.c_str()) != 0) {
    const int saved = errno;
    ::unlink(temp_path.c_str());
    errno = saved;
    return false;
  }
  SyncDirectory(DirName(path));
  return true;
}

bool FileExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool IsRegularFileWithOneNameOrAbsent(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT;
  return S_ISREG(st.st_mode) && st.st_nlink == 1;
}

bool DirectoryExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int64_t FileSize(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return -1;
  return static_cast<int64_t>(st.st_size);
}

std::optional<LocalTime> FileLastWriteTime(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return std::nullopt;
  tm parts{};
  if (::localtime_r(&st.st_mtim.tv_sec, &parts) == nullptr) return std::nullopt;
  LocalTime t;
  t.year = parts.tm_year + 1900;
  t.month = parts.tm_mon + 1;
  t.day = parts.tm_mday;
  t.hour = parts.tm_hour;
  t.minute = parts.tm_min;
  t.second = parts.tm_sec;
  t.millisecond = static_cast<int>(st.st_mtim.tv_nsec / 1000000);
  t.day_of_week = parts.tm_wday;
  return t;
}

bool MoveReplacing(const std::string& from, const std::string& to) {
  return ::rename(from.c_str(), to.c_str()) == 0;
}

bool RemoveFile(const std::string& path) { return ::unlink(path.c_str()) == 0; }

bool MakeDirectories(const std::string& path, FileUse use) {
  if (path.empty()) return false;
  const auto make = [use](const std::string& dir) {
    const mode_t mode = use == FileUse::kLog ? kLogDirectoryMode : kOrdinaryDirectoryMode;
    if (::mkdir(dir.c_str(), mode) == 0 && use == FileUse::kLog) SetLogDirectoryMode(dir);
  };
  // Every prefix that ends before a '/' is a parent; existing ones are left as they are.
  for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
    make(path.substr(0, slash));
  }
  make(path);
  return DirectoryExists(path);
}

std::string JoinPath(std::string_view dir, std::string_view name) {
  if (dir.empty()) return std::string(name);
  std::string out(dir);
  while (!name.empty() && name.front() == '/') name.remove_prefix(1);
  if (out.back() != '/') out.push_back('/');
  out.append(name);
  return out;
}

std::string BaseName(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  if (path == "/") return "/";
  const size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string DirName(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  const size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return "";
  size_t end = slash;
  while (end > 0 && path[end - 1] == '/') --end;
  return end == 0 ? "/" : std::string(path.substr(0, end));
}

std::vector<std::string> ListDirectory(const std::string& dir, std::string_view pattern) {
  std::vector<std::string> names;
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (d == nullptr) return names;
  // "*.*" names every entry, with or without a dot, as directory scans always have.
  const std::string_view effective = (pattern == "*.*") ? std::string_view("*") : pattern;
  while (const dirent* entry = ::readdir(d)) {
    const std::string_view name(entry->d_name);
    if (name == "." || name == "..") continue;
    if (WildcardMatch(effective, name)) names.emplace_back(name);
  }
  ::closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

bool WildcardMatch(std::string_view pattern, std::string_view name) {
  // Greedy match that remembers only the last '*': on a mismatch the star takes one more
  // character, so the work stays proportional to pattern length times name length at worst.
  size_t p = 0;
  size_t n = 0;
  size_t star = std::string_view::npos;
  size_t star_n = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      star_n = n;
    } else if (p < pattern.size() && (pattern[p] == '?' || LowerAscii(pattern[p]) == LowerAscii(name[n]))) {
      ++p;
      ++n;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      n = ++star_n;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace platform
