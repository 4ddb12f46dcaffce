#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

// An open file for reading, closed on destruction. Reads are positional, so one open file
// can serve several readers (the two tags and the frame scan of one load).
class TReadFile {
 public:
  TReadFile() = default;
  explicit TReadFile(const std::string& path) { Open(path); }
  ~TReadFile();
  TReadFile(const TReadFile&) = delete;
  TReadFile& operator=(const TReadFile&) = delete;

  bool Open(const std::string& path);
  void Close();
  bool IsOpen() const { return fd_ >= 0; }
  // Size at the time of opening; regular files only (a folder does not open).
  std::int64_t Size() const { return size_; }
  // Reads up to out.size() bytes at offset; the count read, or nullopt on an I/O error.
  std::optional<std::size_t> ReadAt(std::int64_t offset, std::span<std::uint8_t> out) const;
  // Reads exactly n bytes at offset, or nothing.
  std::optional<std::vector<std::uint8_t>> ReadExact(std::int64_t offset, std::size_t n) const;
  int fd() const { return fd_; }
  // Call after Open. Reads that lie wholly inside the first `head` or the last `tail` bytes
  // are then served from one read of that end, made when first needed, so the many small
  // reads of one load cost two system calls. The copies do not see later changes to the
  // file: meant for one read-only pass. Not for concurrent use.
  void CacheEnds(std::size_t head, std::size_t tail);

 private:
  struct TCachedRange {
    std::int64_t start = 0;
    std::size_t length = 0;  // 0: no cache
    bool loaded = false;
    std::size_t size = 0;  // what the one read of the range returned
    // Kept across Open and Close, so a reused object does not allocate again.
    std::unique_ptr<std::uint8_t[]> data;
    std::size_t capacity = 0;
    void Reset() {
      start = 0;
      length = 0;
      loaded = false;
      size = 0;
    }
  };
  std::optional<std::size_t> ReadDirect(std::int64_t offset, std::span<std::uint8_t> out) const;
  std::optional<std::size_t> ReadCached(TCachedRange& range, std::int64_t offset,
                                        std::span<std::uint8_t> out) const;

  int fd_ = -1;
  std::int64_t size_ = 0;
  mutable TCachedRange head_, tail_;
};

// The Linux form of "set the attributes to normal": adds the owner's write permission and
// leaves the other mode bits. False when the file does not exist or the mode cannot be set.
bool MakeWritable(const std::string& path);

bool FileExists(const std::string& path);
bool DirectoryExists(const std::string& path);
// The part after the last '/', or the whole text.
std::string ExtractFileName(const std::string& path);
// The part before the last '/', without it; empty when there is none.
std::string ExtractFileDir(const std::string& path);
