#pragma once
// Texts that reach the tags from outside them, as bytes: file names and a text file of
// titles. Old collections hold both in an 8-bit code page, newer ones in UTF-8.

#include <string>
#include <string_view>

class TCodePage;

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool IsValidUtf8(std::string_view bytes);
// The bytes unchanged when they are UTF-8, else decoded from the code page, so a name in
// windows-1250 gives its letters instead of being cut at the first byte above 0x7F.
std::string BytesToUtf8(std::string_view bytes, const TCodePage& codePage);
// A text file as editors write it: a UTF-8 byte-order mark is dropped, a UTF-16 one (either
// byte order) decides the decoding; without one, as BytesToUtf8.
std::string TextFileToUtf8(std::string_view bytes, const TCodePage& codePage);
// The file of titles at `path` as text (TextFileToUtf8): a regular file or a pipe, as
// ReadWholeFile reads it. False, with the failure cause set, when it could not be read.
bool ReadTitlesFile(const std::string& path, const TCodePage& codePage, std::string& text);
