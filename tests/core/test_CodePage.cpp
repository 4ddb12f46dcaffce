#include <gtest/gtest.h>
#include <iconv.h>

#include <string>

#include "core/CodePage.h"

namespace {

// The byte's character as iconv gives it, as UTF-8; U+FFFD where it gives none.
std::string IconvByte(const std::string& codePage, unsigned char byte) {
  iconv_t cd = iconv_open("UTF-8", codePage.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return "?";
  char in[1] = {static_cast<char>(byte)}, out[8] = {};
  char *inp = in, *outp = out;
  size_t inLeft = 1, outLeft = sizeof out;
  const bool ok = iconv(cd, &inp, &inLeft, &outp, &outLeft) != static_cast<size_t>(-1);
  iconv_close(cd);
  return ok ? std::string(out, sizeof out - outLeft) : std::string("\xEF\xBF\xBD");
}

// IBM037 is EBCDIC: its bytes below 0x80 are no ASCII, so no ASCII shortcut applies.
const char* const kCodePages[] = {"ISO-8859-1", "windows-1250", "IBM037"};

TEST(TCodePage, TextsConvertCharacterByCharacterAsIconvHasIt) {
  for (const char* name : kCodePages) {
    SCOPED_TRACE(name);
    const TCodePage cp(name);
    ASSERT_TRUE(cp.valid());
    std::string all, expected;
    for (int b = 0; b < 256; ++b) {
      all.push_back(static_cast<char>(b));
      expected += IconvByte(name, static_cast<unsigned char>(b));
    }
    // Runs of ASCII among other bytes, and every byte once.
    const std::string text = "plain ASCII " + all + " more ASCII";
    std::string expectedText;
    for (unsigned char c : text) expectedText += IconvByte(name, c);
    EXPECT_EQ(cp.ToUtf8(all), expected);
    EXPECT_EQ(cp.ToUtf8(text), expectedText);
    std::string appended = "kept:";
    cp.AppendAsUtf8(appended, text);
    EXPECT_EQ(appended, "kept:" + expectedText);
    // Back again wherever every character came from one byte.
    if (expected.find("\xEF\xBF\xBD") == std::string::npos) {
      EXPECT_EQ(cp.FromUtf8Exact(expected), all);
    }
  }
}

TEST(TCodePage, EncodingFindsEachCharacterOrTransliterates) {
  const TCodePage latin1("ISO-8859-1"), cz("windows-1250"), ebcdic("IBM037");
  const std::string czech =
      "P\xC5\x99\xC3\xADli\xC5\xA1 \xC5\xBEluou\xC4\x8Dk\xC3\xBD k\xC5\xAF\xC5\x88";
  EXPECT_EQ(latin1.FromUtf8Exact(czech), std::nullopt);
  EXPECT_EQ(latin1.FromUtf8Lossy(czech), "Pr\xEDlis zluouck\xFD kun");
  EXPECT_EQ(cz.FromUtf8Exact(czech), cz.FromUtf8Lossy(czech));
  EXPECT_EQ(cz.ToUtf8(*cz.FromUtf8Exact(czech)), czech);
  EXPECT_EQ(ebcdic.FromUtf8Exact("AZ az 09"), "\xC1\xE9\x40\x81\xA9\x40\xF0\xF9");
  EXPECT_EQ(ebcdic.FromUtf8Lossy("\xC4\x8D!"), "\x83\x5A");  // c, and "!" is 5A in IBM037
  EXPECT_EQ(latin1.FromUtf8Lossy("\xE2\x82\xAC 1"), "? 1");  // the euro sign has no base letter
}

}  // namespace
