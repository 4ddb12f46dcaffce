// The streaming JSON writer, checked against fixed cases and against a second, independent
// JSON library on generated strings and numbers.
#include "core/JsonWriter.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

#include "support/CliRun.h"
#include "support/Fixture.h"

namespace {

std::string Quoted(std::string_view text) {
  std::string out;
  AppendJsonString(out, text);
  return out;
}

std::string DoubleText(double v) {
  std::string out;
  TJsonWriter(out).Double(v);
  return out;
}

// The other library's text, with the three line-breaking characters that it leaves as they
// are escaped as this writer does.
std::string Reference(const nlohmann::json& value) {
  std::string s = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  const std::pair<std::string_view, std::string_view> escapes[] = {
      {"\xc2\x85", "\\u0085"}, {"\xe2\x80\xa8", "\\u2028"}, {"\xe2\x80\xa9", "\\u2029"}};
  for (const auto& [raw, escaped] : escapes)
    for (std::size_t at = s.find(raw); at != std::string::npos; at = s.find(raw, at))
      s.replace(at, raw.size(), escaped);
  return s;
}

struct TStringCase {
  std::string_view name, in, out;
};

TEST(JsonWriter, StringsAreEscapedAndInvalidUtf8IsReplacedPerSubpart) {
  const TStringCase cases[] = {
      {"empty", "", R"("")"},
      {"plain", "Abc 123 ~", R"("Abc 123 ~")"},
      {"quote and backslash", "a\"b\\c", R"("a\"b\\c")"},
      {"short escapes", "\b\f\n\r\t", R"("\b\f\n\r\t")"},
      {"other controls", std::string_view("\0\x01\x1f\x7f", 4), "\"\\u0000\\u0001\\u001f\x7f\""},
      {"valid UTF-8 kept", "Caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xb5",
       "\"Caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xb5\""},
      {"next line", "a\xc2\x85z", R"("a\u0085z")"},
      {"line and paragraph separators", "\xe2\x80\xa8|\xe2\x80\xa9", R"("\u2028|\u2029")"},
      {"lone continuation", "a\x80z", "\"a\xef\xbf\xbdz\""},
      {"bad second byte read again", "\xc3\x41", "\"\xef\xbf\xbd\x41\""},
      {"cut three-byte sequence", "\xe2\x82\x41", "\"\xef\xbf\xbd\x41\""},
      {"cut at the end", "x\xe2\x82", "\"x\xef\xbf\xbd\""},
      {"overlong", "\xc0\xaf", "\"\xef\xbf\xbd\xef\xbf\xbd\""},
      {"overlong three-byte", "\xe0\x80\xaf", "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\""},
      {"surrogate", "\xed\xa0\x80", "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\""},
      {"past U+10FFFF", "\xf4\x90\x80\x80", "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\""},
      {"Latin-1 bytes", "\xff\xfe", "\"\xef\xbf\xbd\xef\xbf\xbd\""},
  };
  for (const auto& c : cases) EXPECT_EQ(Quoted(c.in), c.out) << c.name;
}

std::string ByteQuoted(std::string_view bytes) {
  std::string out;
  AppendJsonByteString(out, bytes);
  return out;
}

TEST(JsonWriter, ByteStringsKeepEachByteOfNoUtf8AsALoneSurrogate) {
  const TStringCase cases[] = {
      {"valid UTF-8 kept", "Caf\xc3\xa9 \xf0\x9f\x8e\xb5", "\"Caf\xc3\xa9 \xf0\x9f\x8e\xb5\""},
      {"escaped as text is", "a\"\n\xe2\x80\xa8", R"("a\"\n\u2028")"},
      {"lone continuation", "a\x80z", R"("a\udc80z")"},
      {"bad second byte read again", "\xc3\x41", R"("\udcc3A")"},
      {"cut three-byte sequence", "\xe2\x82\x41", R"("\udce2\udc82A")"},
      {"cut at the end", "x\xe2\x82", R"("x\udce2\udc82")"},
      {"overlong", "\xc0\xaf", R"("\udcc0\udcaf")"},
      {"surrogate", "\xed\xa0\x80", R"("\udced\udca0\udc80")"},
      {"Latin-1 bytes", "\xff\xfe", R"("\udcff\udcfe")"},
  };
  for (const auto& c : cases) EXPECT_EQ(ByteQuoted(c.in), c.out) << c.name;
}

// Bytes drawn mostly from the ones that matter to an escaper and a UTF-8 check.
std::string GeneratedText(std::mt19937& random) {
  static const std::vector<std::string> pieces = {"a",
                                                  "Z",
                                                  " ",
                                                  "\"",
                                                  "\\",
                                                  "/",
                                                  "\n",
                                                  "\t",
                                                  std::string(1, '\0'),
                                                  "\x1f",
                                                  "\x7f",
                                                  "\x80",
                                                  "\xbf",
                                                  "\xc2",
                                                  "\xc3\xa9",
                                                  "\xc2\x85",
                                                  "\xe0",
                                                  "\xe2\x80\xa8",
                                                  "\xe2\x80\xa9",
                                                  "\xed",
                                                  "\xed\x9f\xbf",
                                                  "\xef\xbf\xbd",
                                                  "\xf0",
                                                  "\xf0\x9f\x8e\xb5",
                                                  "\xf4",
                                                  "\xf4\x8f",
                                                  "\xf5",
                                                  "\xff"};
  std::uniform_int_distribution<std::size_t> length(0, 24), piece(0, pieces.size() - 1);
  std::string text;
  for (std::size_t n = length(random); n > 0; --n) text += pieces[piece(random)];
  return text;
}

TEST(JsonWriter, StringsAgreeWithAnIndependentLibrary) {
  std::mt19937 random(20260101);
  for (int i = 0; i < 5000; ++i) {
    const std::string text = GeneratedText(random);
    ASSERT_EQ(Quoted(text), Reference(text)) << ::testing::PrintToString(text);
  }
}

// Python's json.loads and os.fsencode (surrogateescape) give back the exact bytes.
TEST(JsonWriter, ByteStringsReadBackInPythonAsTheExactBytes) {
  std::mt19937 random(20261225);
  std::string lines, expected;
  static constexpr char kHex[] = "0123456789abcdef";
  for (int i = 0; i < 3000; ++i) {
    const std::string bytes = GeneratedText(random);
    std::string line;
    TJsonWriter(line).BeginArray().ByteString(bytes).EndArray();
    lines += line + "\n";
    for (const char c : bytes)
      expected += kHex[static_cast<unsigned char>(c) >> 4], expected += kHex[c & 0xF];
    expected += "\n";
  }
  fixture::TempDir dir;
  fixture::WriteFile(dir / "rows.json", fixture::B(lines));
  const char* script =
      "import json, os, sys\n"
      "for line in open(sys.argv[1], encoding='utf-8', newline='\\n'):\n"
      "    print(os.fsencode(json.loads(line)[0]).hex())\n";
  const fixture::TCliResult r = fixture::RunProgram(
      "/usr/bin/python3", {"-c", script, dir / "rows.json"}, dir, {{"PYTHONUTF8", "1"}});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, expected);
}

TEST(JsonWriter, DoublesAgreeWithAnIndependentLibrary) {
  const double cases[] = {1.0,
                          -1.0,
                          12.0,
                          0.1,
                          1.0 / 3,
                          26.122448979591837,
                          1e14,
                          1e15,
                          1e16,
                          123456789012345.6,
                          1e-4,
                          1.5e-4,
                          1e-5,
                          -2.5e-7,
                          1e21,
                          1e100,
                          1.7976931348623157e308,
                          5e-324,
                          2.2250738585072014e-308,
                          0.0,
                          -0.0};
  for (const double v : cases) EXPECT_EQ(DoubleText(v), Reference(v)) << v;
  // On random bit patterns the other library may give a digit more (its digits are not
  // always the shortest); the value read back must be the same and the form alike.
  std::mt19937_64 random(7);
  for (int i = 0; i < 20000; ++i) {
    const double v = std::bit_cast<double>(random());
    if (!std::isfinite(v)) continue;
    const std::string text = DoubleText(v), other = Reference(v);
    ASSERT_EQ(nlohmann::json::parse(text).get<double>(), v) << text;
    ASSERT_LE(text.size(), other.size()) << text << " " << other;
    ASSERT_EQ(text.find('e') == std::string::npos, other.find('e') == std::string::npos) << text;
  }
  // JSON has no NaN or infinity; the other library writes null for them too.
  for (const double v :
       {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
        -std::numeric_limits<double>::infinity()})
    EXPECT_EQ(DoubleText(v), "null");
}

TEST(JsonWriter, ContainersGetTheirCommasWhateverTheirNesting) {
  std::string out;
  TJsonWriter w(out);
  w.BeginObject();
  w.Key("a").BeginArray().EndArray();
  w.Key("b").BeginObject().Key("c").Int(-12).Key("d").BeginArray();
  w.Bool(true).Null().BeginObject().EndObject().String("x").EndArray().EndObject();
  w.Key("e").Int(std::numeric_limits<std::int64_t>::min());
  w.Key("f").Bool(false);
  w.EndObject();
  EXPECT_EQ(out, R"({"a":[],"b":{"c":-12,"d":[true,null,{},"x"]},"e":-9223372036854775808,)"
                 R"("f":false})");
  EXPECT_TRUE(nlohmann::json::accept(out));
}

}  // namespace
