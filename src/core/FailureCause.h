#pragma once

#include <string>

// Why the last failing tag or file operation on this thread failed, carried the way errno is:
// the tag objects and the file helpers keep returning false, note the cause where they fail,
// and the worker that turns the false into a per-file message adds the cause to it.
// A cause is the system's text ("No space left on device") or a reason of this program's
// own ("the ID3v2 tag is damaged at byte 1234"), never translated here.
void SetFailureCause(std::string text);
// The system's text for `error` (an errno value).
void SetFailureCauseFromErrno(int error);
void ClearFailureCause();
// The cause noted last, or empty; clears it.
std::string TakeFailureCause();
