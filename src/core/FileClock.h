#pragma once

#include <cstdint>

// Whether the file system of `device` stamps a change with this machine's clock to the
// nanosecond, as local disk file systems do: a change's modification time then lies
// between two readings of the clock around it. Not so on FAT (two seconds), nor on a
// network or FUSE file system (the server's clock). `fd`, a file on it, is asked once per
// device and thread; device 0 (not known) is never such a file system.
bool StampsWithThisClock(int fd, std::uint64_t device);
