// The playlist's order: the user's collation at tertiary strength, never byte order.
#include <gtest/gtest.h>
#include <unicode/ucol.h>

#include <cstdlib>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "tools/PlaylistSort.h"

namespace {

std::vector<std::string> Sorted(std::vector<std::string> keys, const std::string& locale) {
  std::vector<TGeneratePlaylist_ExtendedPlaylistInfo> entries;
  for (auto& k : keys) entries.push_back({k, "/m/" + k + ".mp3", {}});
  SortPlaylistEntries(entries, locale);
  std::vector<std::string> out;
  for (const auto& e : entries) {
    EXPECT_EQ(e.FileName, "/m/" + e.SortKey + ".mp3");  // entries move whole
    out.push_back(e.SortKey);
  }
  return out;
}

using L = std::vector<std::string>;

TEST(PlaylistSort, CollationOfTheLocaleWithLetterCase) {
  const struct {
    const char* locale;
    L in, out;
  } cases[] = {
      // Lower case before upper case, but both near their letter, not all capitals first.
      {"", {"b", "Apple", "B", "a", "apple", "A"}, {"a", "A", "apple", "Apple", "b", "B"}},
      {"en_US", {"Zebra", "apple", "Apple"}, {"apple", "Apple", "Zebra"}},
      // Czech sorts "ch" after "h".
      {"", {"hrad", "chata", "cesta"}, {"cesta", "chata", "hrad"}},
      {"cs_CZ", {"hrad", "chata", "cesta"}, {"cesta", "hrad", "chata"}},
      // Encoded numbers and probed keys: longer runs of Z, and a prefix, sort later.
      {"", {"ZB", "ZA", "Z", "ZZA", "ZZ"}, {"Z", "ZA", "ZB", "ZZ", "ZZA"}},
      {"", {"B/m", "B/", "B"}, {"B", "B/", "B/m"}},
  };
  for (const auto& c : cases) EXPECT_EQ(Sorted(c.in, c.locale), c.out) << c.locale;
}

// Keys the collator holds equal (a control character is ignorable) still come out in one
// order, whatever order they came in.
TEST(PlaylistSort, CollationTiesKeepAFixedOrder) {
  const L expected = {"x", "x\x01", "x\x02"};
  EXPECT_EQ(Sorted({"x\x02", "x", "x\x01"}, ""), expected);
  EXPECT_EQ(Sorted({"x\x01", "x\x02", "x"}, ""), expected);
  TPlaylistCollator collator("");
  EXPECT_LT(collator.Compare("x", "x\x01"), 0);
  EXPECT_GT(collator.Compare("b", "a"), 0);
  EXPECT_EQ(collator.Compare("a", "a"), 0);
  // Bytes that are no UTF-8 still sort, in a fixed order.
  EXPECT_LT(collator.Compare("\xFE", "\xFF"), 0);
  EXPECT_GT(collator.Compare("\xFF", "\xFE"), 0);
}

// Texts of printable ASCII alone are compared by character ranks where the locale's rules
// allow it; every comparison comes out as the collator's own (ties by their bytes), on texts
// made to meet at every level: case, punctuation, digits, blanks, prefixes.
TEST(PlaylistSort, RankedComparisonIsTheCollators) {
  const struct {
    const char* locale;
    bool ranked;
  } cases[] = {
      {"", true},
      {"en_US", true},
      {"de_DE", true},
      {"sv_SE", true},
      {"es_ES", true},
      {"ja_JP", true},
      {"en_US@colCaseFirst=upper", true},     // capitals first
      {"cs_CZ", false},                       // "ch" is one letter
      {"da_DK", false},                       // "aa" is one letter
      {"en_US@colNumeric=yes", false},        // digits read as numbers
      {"en_US@colAlternate=shifted", false},  // punctuation ignored
  };
  const std::string alphabet = "aAbBcChHzZ09 _-./,'!~@[]{}^`|\\";
  std::mt19937 random(20261225);
  auto text = [&] {
    std::string t = random() % 2 ? "B/tmp/x" : "";
    for (std::size_t n = random() % 6; n > 0; --n) t += alphabet[random() % alphabet.size()];
    return t;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.locale);
    TPlaylistCollator collator(c.locale);
    EXPECT_EQ(collator.RanksAscii(), c.ranked);
    UErrorCode status = U_ZERO_ERROR;
    UCollator* icu = ucol_open(c.locale, &status);
    ASSERT_TRUE(U_SUCCESS(status));
    ucol_setStrength(icu, UCOL_TERTIARY);
    auto sign = [](int v) { return (v > 0) - (v < 0); };
    for (int i = 0; i < 20000; ++i) {
      const std::string a = text(), b = i % 4 == 0 ? a + text() : text();
      UErrorCode s = U_ZERO_ERROR;
      const UCollationResult r = ucol_strcollUTF8(icu, a.data(), static_cast<int32_t>(a.size()),
                                                  b.data(), static_cast<int32_t>(b.size()), &s);
      const int expected = r == UCOL_EQUAL ? sign(a.compare(b)) : r == UCOL_LESS ? -1 : 1;
      ASSERT_EQ(sign(collator.Compare(a, b)), expected) << "'" << a << "' '" << b << "'";
    }
    ucol_close(icu);
  }
}

class ScopedEnv {
 public:
  explicit ScopedEnv(const char* name) : name_(name) {
    if (const char* v = std::getenv(name)) old_ = v;
  }
  ~ScopedEnv() {
    if (old_)
      setenv(name_, old_->c_str(), 1);
    else
      unsetenv(name_);
  }
  void Set(const char* value) {
    if (value)
      setenv(name_, value, 1);
    else
      unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(PlaylistSort, LocaleFromTheEnvironment) {
  ScopedEnv all("LC_ALL"), collate("LC_COLLATE"), lang("LANG");
  const struct {
    const char *all, *collate, *lang, *locale;
  } cases[] = {
      {"cs_CZ.UTF-8", "de_DE.UTF-8", "fr_FR.UTF-8", "cs_CZ"},
      {nullptr, "de_DE.UTF-8", "fr_FR.UTF-8", "de_DE"},
      {"", "", "fr_FR.UTF-8@euro", "fr_FR"},
      {"C.UTF-8", nullptr, nullptr, ""},  // the C locale's own order would be byte order
      {"POSIX", nullptr, nullptr, ""},
      {nullptr, nullptr, nullptr, ""},
  };
  for (const auto& c : cases) {
    all.Set(c.all);
    collate.Set(c.collate);
    lang.Set(c.lang);
    EXPECT_EQ(PlaylistCollationLocale(), c.locale) << c.locale;
  }
}

}  // namespace
