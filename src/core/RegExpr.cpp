#include "core/RegExpr.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

namespace {

// Bounds for one search. File names are at most a few hundred bytes, and ordinary
// expressions over them stay far below these; nested quantifiers that explode do not.
constexpr std::uint32_t kMatchLimit = 2'000'000;
constexpr std::uint32_t kDepthLimit = 10'000;
constexpr std::uint32_t kHeapLimitKiB = 32 * 1024;

constexpr std::uint32_t kCompileOptions = PCRE2_UTF | PCRE2_DOTALL | PCRE2_MATCH_INVALID_UTF;

}  // namespace

struct TRegExpr::TState {
  pcre2_code* code = nullptr;
  pcre2_match_data* matchData = nullptr;
  pcre2_match_context* matchContext = nullptr;

  ~TState() { Reset(); }
  void Reset() {
    pcre2_match_data_free(matchData);
    pcre2_code_free(code);
    pcre2_match_context_free(matchContext);
    matchData = nullptr;
    code = nullptr;
    matchContext = nullptr;
  }
};

TRegExpr::TRegExpr() : state_(std::make_unique<TState>()) {}
TRegExpr::~TRegExpr() = default;

bool TRegExpr::IsCompiled() const {
  return state_->code != nullptr;
}

bool TRegExpr::Compile(std::string_view expression) {
  state_->Reset();
  expression_ = std::string(expression);
  compileError_.clear();
  compileErrorOffset_.reset();
  groupCount_ = 0;
  highestGroup_ = 0;
  offsets_.clear();
  int errorCode = 0;
  PCRE2_SIZE errorOffset = 0;
  pcre2_code* code =
      pcre2_compile(reinterpret_cast<PCRE2_SPTR>(expression.data()), expression.size(),
                    kCompileOptions, &errorCode, &errorOffset, nullptr);
  if (code == nullptr) {
    PCRE2_UCHAR buffer[256];
    pcre2_get_error_message(errorCode, buffer, sizeof buffer);
    compileError_ = reinterpret_cast<const char*>(buffer);
    compileErrorOffset_ = errorOffset;
    return false;
  }
  std::uint32_t captures = 0;
  pcre2_pattern_info(code, PCRE2_INFO_CAPTURECOUNT, &captures);
  if (captures > static_cast<std::uint32_t>(kMaxGroups)) {
    pcre2_code_free(code);
    compileError_ = "more than 14 capturing groups";
    return false;
  }
  state_->code = code;
  state_->matchData = pcre2_match_data_create_from_pattern(code, nullptr);
  state_->matchContext = pcre2_match_context_create(nullptr);
  if (state_->matchData == nullptr || state_->matchContext == nullptr) {
    state_->Reset();
    compileError_ = "out of memory";
    return false;
  }
  pcre2_set_match_limit(state_->matchContext, kMatchLimit);
  pcre2_set_depth_limit(state_->matchContext, kDepthLimit);
  pcre2_set_heap_limit(state_->matchContext, kHeapLimitKiB);
  groupCount_ = static_cast<int>(captures);
  return true;
}

std::string TRegExpr::CompileFailure() const {
  if (!compileErrorOffset_) return compileError_;
  return compileError_ + " at offset " + std::to_string(*compileErrorOffset_);
}

bool TRegExpr::Exec(std::string_view subject) {
  highestGroup_ = 0;
  limitReached_ = false;
  offsets_.clear();
  subject_.clear();
  if (!IsCompiled()) return false;
  int rc = pcre2_match(state_->code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(),
                       0, 0, state_->matchData, state_->matchContext);
  if (rc == PCRE2_ERROR_MATCHLIMIT || rc == PCRE2_ERROR_DEPTHLIMIT || rc == PCRE2_ERROR_HEAPLIMIT)
    limitReached_ = true;
  if (rc <= 0) return false;  // no match, a limit, or an engine error
  // rc is one more than the highest group that was set.
  highestGroup_ = rc - 1;
  subject_ = std::string(subject);
  const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(state_->matchData);
  offsets_.assign(ov, ov + 2 * static_cast<std::size_t>(rc));
  return true;
}

bool TRegExpr::GroupMatched(int group) const {
  if (group < 0 || static_cast<std::size_t>(group) * 2 + 1 >= offsets_.size()) return false;
  return offsets_[group * 2] != PCRE2_UNSET && offsets_[group * 2 + 1] != PCRE2_UNSET;
}

std::string TRegExpr::Match(int group) const {
  if (!GroupMatched(group)) return {};
  std::size_t from = offsets_[group * 2], to = offsets_[group * 2 + 1];
  // \K in a lookbehind can put the start after the end; give nothing then.
  if (to < from || to > subject_.size()) return {};
  return subject_.substr(from, to - from);
}
