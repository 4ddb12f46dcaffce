#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A compiled regular expression (PCRE2, UTF-8). Case-sensitive unless the expression says
// otherwise, greedy, "." also matches line breaks; Exec finds the first match anywhere in the
// subject. The expression is user input run over many file names, so matching is bounded:
// an expression that would backtrack without end gives "no match" instead of a hang.
class TRegExpr {
 public:
  static constexpr int kMaxGroups = 14;

  TRegExpr();
  ~TRegExpr();
  TRegExpr(const TRegExpr&) = delete;
  TRegExpr& operator=(const TRegExpr&) = delete;

  // Compiles `expression`; false when it does not compile or has more than kMaxGroups
  // capturing groups. A failed compile leaves no expression: Exec then never matches.
  bool Compile(std::string_view expression);
  bool IsCompiled() const;
  const std::string& Expression() const { return expression_; }
  // Why the last Compile failed, in the engine's words; empty after a success.
  const std::string& CompileError() const { return compileError_; }
  // Where in the expression the engine stopped (a byte offset); none after a success or for
  // a failure of the whole expression (too many groups).
  std::optional<std::size_t> CompileErrorOffset() const { return compileErrorOffset_; }
  // The error and its offset as both front ends show them: "missing closing parenthesis at
  // offset 3".
  std::string CompileFailure() const;
  // Number of capturing groups of the compiled expression.
  int GroupCount() const { return groupCount_; }

  // Searches the subject for the first match. Bytes that are not valid UTF-8 never match
  // anything, so group texts are always valid UTF-8.
  bool Exec(std::string_view subject);
  // True when the last Exec gave up because of the match, depth or heap limit.
  bool LimitReached() const { return limitReached_; }

  // The highest group that took part in the last match; 0 when none did or nothing matched.
  int HighestGroup() const { return highestGroup_; }
  // Text of group g (0 = the whole match) of the last match; empty when it took no part.
  std::string Match(int group) const;
  bool GroupMatched(int group) const;

 private:
  struct TState;
  std::unique_ptr<TState> state_;
  std::string expression_;
  std::string compileError_;
  std::optional<std::size_t> compileErrorOffset_;
  int groupCount_ = 0;
  bool limitReached_ = false;
  int highestGroup_ = 0;
  std::string subject_;
  std::vector<std::size_t> offsets_;  // start and end per group; npos when unset
};
