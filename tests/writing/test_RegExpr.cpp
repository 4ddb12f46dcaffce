#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/RegExpr.h"

namespace {

struct TMatchCase {
  const char* name;
  std::string expression;
  std::string subject;
  bool matches;
  int highestGroup;
  std::vector<std::string> groups;  // groups 1.. of the match
};

class RegExprMatch : public testing::TestWithParam<TMatchCase> {};

TEST_P(RegExprMatch, FindsTheFirstGreedyMatchAndItsGroups) {
  const TMatchCase& c = GetParam();
  TRegExpr re;
  ASSERT_TRUE(re.Compile(c.expression)) << re.CompileError();
  EXPECT_EQ(re.Exec(c.subject), c.matches);
  EXPECT_EQ(re.HighestGroup(), c.highestGroup);
  for (std::size_t g = 0; g < c.groups.size(); ++g)
    EXPECT_EQ(re.Match(static_cast<int>(g) + 1), c.groups[g]) << "group " << g + 1;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RegExprMatch,
    testing::Values(
        TMatchCase{"track_and_title", "(..) - (.*)", "01 - Song", true, 2, {"01", "Song"}},
        TMatchCase{"unanchored_search", "(\\d+)", "ab12cd34", true, 1, {"12"}},
        TMatchCase{"greedy_first_group", "(.*) - (.*)", "a - b - c", true, 2, {"a - b", "c"}},
        TMatchCase{"lazy_when_asked", "(.*?) - (.*)", "a - b - c", true, 2, {"a", "b - c"}},
        TMatchCase{"dot_matches_line_break", "(.*)", "a\nb", true, 1, {"a\nb"}},
        TMatchCase{"letter_case_counts", "(abc)", "ABC", false, 0, {""}},
        TMatchCase{"inline_caseless", "(?i)(abc)", "xABC", true, 1, {"ABC"}},
        TMatchCase{"later_alternative_leaves_group_1_empty", "(a)|(b)", "b", true, 2, {"", "b"}},
        TMatchCase{"absent_trailing_group_not_counted", "(a)(x)?", "a", true, 1, {"a", ""}},
        TMatchCase{"no_groups", "abc", "xabcx", true, 0, {}},
        TMatchCase{"utf8_character_is_one_dot", "^(.)(.)", "řa", true, 2, {"ř", "a"}},
        TMatchCase{"empty_subject_can_match", "(.*)", "", true, 1, {""}},
        TMatchCase{"no_match", "(\\d+)", "abc", false, 0, {""}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RegExpr, AcceptsFourteenGroupsAndRefusesFifteen) {
  std::string fourteen, fifteen;
  for (int i = 0; i < 14; ++i) fourteen += "(.)";
  fifteen = fourteen + "(.)";
  TRegExpr re;
  ASSERT_TRUE(re.Compile(fourteen));
  EXPECT_EQ(re.GroupCount(), 14);
  ASSERT_TRUE(re.Exec("abcdefghijklmn"));
  EXPECT_EQ(re.HighestGroup(), 14);
  EXPECT_EQ(re.Match(14), "n");

  EXPECT_FALSE(re.Compile(fifteen));
  EXPECT_FALSE(re.IsCompiled());
  EXPECT_EQ(re.CompileFailure(), "more than 14 capturing groups") << "no offset for the whole";
  EXPECT_EQ(re.CompileErrorOffset(), std::nullopt);
  EXPECT_FALSE(re.Exec("abcdefghijklmno")) << "a refused expression must not keep the old one";
  EXPECT_EQ(re.HighestGroup(), 0);
  // Non-capturing groups do not count.
  EXPECT_TRUE(re.Compile(fourteen + "(?:x)?(?:y)?"));
}

TEST(RegExpr, RefusesExpressionsThatDoNotCompile) {
  TRegExpr re;
  for (const char* bad : {"(", "a)", "[z-a]", "*a", "\xff(.)"}) {
    EXPECT_FALSE(re.Compile(bad)) << bad;
    EXPECT_FALSE(re.Exec("a")) << bad;
  }
  // The engine's words and where it stopped, for the dialog and the command line alike.
  struct Case {
    const char* expression;
    const char* failure;
  };
  for (const Case& c : {Case{"(.+", "missing closing parenthesis at offset 3"},
                        Case{"ab)", "unmatched closing parenthesis at offset 2"}}) {
    EXPECT_FALSE(re.Compile(c.expression));
    EXPECT_EQ(re.CompileFailure(), c.failure);
  }
  ASSERT_TRUE(re.Compile("(a)"));
  EXPECT_EQ(re.CompileFailure(), "") << "a success leaves no failure behind";
  EXPECT_EQ(re.CompileErrorOffset(), std::nullopt);
}

TEST(RegExpr, PathologicalBacktrackingEndsAsNoMatch) {
  TRegExpr re;
  ASSERT_TRUE(re.Compile("^(a|aa)+$"));
  const std::string subject = std::string(80, 'a') + "b";
  EXPECT_FALSE(re.Exec(subject));
  EXPECT_TRUE(re.LimitReached());
  EXPECT_EQ(re.HighestGroup(), 0);
  EXPECT_EQ(re.Match(1), "");
  // The object stays usable for the next file.
  EXPECT_TRUE(re.Exec("aaaa"));
  EXPECT_FALSE(re.LimitReached());
}

TEST(RegExpr, InvalidUtf8InTheSubjectNeverEntersAGroup) {
  TRegExpr re;
  ASSERT_TRUE(re.Compile("(.*) - (.*)"));
  ASSERT_TRUE(re.Exec("Caf\xe9 - Song"));  // a Latin-1 name on disk
  EXPECT_EQ(re.Match(1), "");
  EXPECT_EQ(re.Match(2), "Song");
}

TEST(RegExpr, LastMatchIsKeptApartFromTheSubjectBuffer) {
  TRegExpr re;
  ASSERT_TRUE(re.Compile("(..) - (.*)"));
  std::string subject = "07 - Seven";
  ASSERT_TRUE(re.Exec(subject));
  subject.assign(subject.size(), 'x');
  EXPECT_EQ(re.Match(2), "Seven");
  EXPECT_EQ(re.Match(0), "07 - Seven");
  EXPECT_EQ(re.Match(3), "");
  EXPECT_EQ(re.Match(-1), "");
}

}  // namespace
