// Reading a whole small file the user names: regular files and pipes are read, everything
// else fails at once with its cause, and no FIFO makes the reading wait for a writer.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "core/FailureCause.h"
#include "core/WholeFile.h"
#include "support/Fixture.h"

namespace {

struct TRead {
  bool ok = false;
  std::string text, cause;
};

TRead Read(const std::string& path, std::size_t limit = 1 << 20) {
  TRead r;
  ClearFailureCause();
  r.ok = ReadWholeFile(path, limit, r.text);
  r.cause = TakeFailureCause();
  return r;
}

TEST(WholeFile, WhatCannotBeReadFailsWithItsCause) {
  fixture::TempDir dir;
  const std::string socketPath = dir / "socket";
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, socketPath.c_str(), sizeof addr.sun_path - 1);
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  fixture::WriteFile(dir / "big.txt", fixture::B(std::string(1001, 'x')));
  struct TCase {
    std::string path;
    const char* cause;
  };
  const TCase cases[] = {
      {dir.path().string(), "Is a directory"},
      {dir / "missing.txt", "No such file or directory"},
      {dir / "missing/titles.txt", "No such file or directory"},
      // No writer: at once, not after waiting for one.
      {dir / "fifo", "a pipe with no writer"},
      {"/dev/null", "not a regular file"},
      {socketPath, "not a regular file"},
      {dir / "big.txt", "larger than 1000 bytes"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.path);
    const TRead r = Read(c.path, 1000);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.cause, c.cause);
    EXPECT_EQ(r.text, "");
  }
  ::close(sock);
}

// Root may read everything, so the child drops to an ordinary user first.
TEST(WholeFile, AFileWithoutReadPermissionGivesTheSystemsText) {
  fixture::TempDir dir;
  const std::string path = dir / "titles.txt";
  fixture::WriteFile(path, fixture::B("a\n"));
  ::chmod(path.c_str(), 0);
  ::chmod(dir.path().c_str(), 0755);
  EXPECT_EXIT(
      {
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) std::_Exit(3);
        const TRead r = Read(path);
        std::_Exit(!r.ok && r.cause == "Permission denied" ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

// A regular file, and a pipe as a shell hands one over (/dev/stdin, <(...)): read to the end,
// whether or not the writer has written yet, also more than a pipe holds at once.
TEST(WholeFile, RegularFilesAndPipesWithAWriterAreRead) {
  fixture::TempDir dir;
  fixture::WriteFile(dir / "titles.txt", fixture::B("one\ntwo\n"));
  EXPECT_EQ(Read(dir / "titles.txt").text, "one\ntwo\n");
  EXPECT_TRUE(Read(dir / "titles.txt").ok);

  for (const std::size_t size : {std::size_t{10}, std::size_t{200000}}) {
    SCOPED_TRACE(size);
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    const std::string sent(size, 't');
    // The writer keeps its end open until it has written all: the reader must wait for it.
    std::thread writer([&] {
      for (std::size_t done = 0; done < sent.size();) {
        const ssize_t n = ::write(ends[1], sent.data() + done, sent.size() - done);
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
      }
      ::close(ends[1]);
    });
    const TRead r = Read("/dev/fd/" + std::to_string(ends[0]));
    writer.join();
    ::close(ends[0]);
    EXPECT_TRUE(r.ok) << r.cause;
    EXPECT_EQ(r.text, sent);
  }
}

}  // namespace
