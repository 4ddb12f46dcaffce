#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

struct TRunSummary;

// Appends the full paths of the entries under `folder` whose last four characters,
// lower-cased, equal `extension` (four characters, lower case). Order: each folder's entries
// by name (A-Z case ignored, as a Windows disk enumerates them); subfolders (with `recurse`)
// are walked depth first where they are met.
// Names beginning with "." are skipped. A folder text of blanks adds nothing; a folder that
// cannot be read adds nothing, and is added to `unread` when one is given. Each real folder
// is walked at most once, so a link loop neither hangs nor repeats files.
struct TUnreadFolder {
  std::string path;
  int error = 0;  // errno of the failed open
};
void ListFilesWithExtension(const std::string& folder, bool recurse, std::vector<std::string>& list,
                            std::string_view extension,
                            std::vector<TUnreadFolder>* unread = nullptr);
// The first path the same walk would append, or an empty string.
std::string FindFirstFileWithExtension(const std::string& folder, bool recurse,
                                       std::string_view extension);

// Progress of file `index` of `count` in percent; 0 when count is 0.
int ProgressPercent(long long index, long long count);

// Replaces the "%s" and "%d" placeholders of a translated template, in order, by `values`.
// Placeholders beyond the values stay as they are; "%%" is kept.
std::string FormatText(std::string_view templ, std::initializer_list<std::string> values);

// Letter case of A-Z only, as the profile functions and the language files compare names.
char AsciiLower(char c);
bool EqualNoCase(std::string_view a, std::string_view b);

// Removes characters of code 32 and below at the end / at both ends.
std::string TrimRight(std::string_view s);
std::string TrimLeft(std::string_view s);
std::string Trim(std::string_view s);
// `s` with what a terminal would act on shown instead: the C0 controls and DEL as "\x1b",
// the C1 controls (U+0080 to U+009F), the bidirectional controls and the line and
// paragraph separators as "\u202e", a byte that is no part of a UTF-8 character as "\xe9";
// everything else as it is.
std::string VisibleControls(std::string_view s);

// A playing time as "[h ]m's''" ("3'45''", "1 2'5''"); the seconds are rounded half to even
// with no carry into the minutes ("3'60''"); empty when every part is 0 or the time is not
// a finite number of seconds >= 0.
std::string FormatLength(double seconds);

// `n` things in the words of the language file: `one` ("1 file") when n is 1, else `many`
// ("%d files") with n in it. Every count line says one thing in the singular.
std::string CountText(std::size_t n, std::string_view one, std::string_view many);

// What the changed files of a run went through, for the word of the summary line.
enum class TRunKind { Written, Renamed, Removed, Changed, Restored };

// The line that tells what a run did, in the words of the language file (section Summary):
// "8 files: 5 written, 3 skipped, 0 failed"; for renames, which name the unchanged files
// always, "8 files: 5 renamed, 1 unchanged, 2 skipped, 0 failed" (other runs name them when
// there are any); "Stopped after 3 of 8 files: ..." after a stop; "No MP3 files in this
// folder" for a run without files; the run's own line (TRunSummary::report) where it gave one.
std::string FormatRunSummary(const TRunSummary& summary, TRunKind kind);
// The folders of the run (renaming's folder step, an undo's folder renames), counted apart
// from the files: "1 folder: 1 renamed, 0 unchanged, 0 skipped, 0 failed"; empty when the run
// reached none.
std::string FormatFolderSummary(const TRunSummary& summary, TRunKind kind);
