#pragma once

#include <cstddef>
#include <string>

// Reads the whole of a small file the user names (a list of titles, say): a regular file, or
// a pipe with a writer (a FIFO, /dev/stdin, a shell's <(...)) read to its end. A FIFO that
// has no writer fails at once rather than waiting for one. False, with the failure cause set,
// when the path names a folder ("Is a directory"), a device or socket ("not a regular file"),
// a pipe with no writer, more than `limit` bytes, or cannot be opened or read (the system's
// text).
bool ReadWholeFile(const std::string& path, std::size_t limit, std::string& out);
