// The shipped language files: listed by the preferences, loadable, and complete against the
// English file, with the placeholders of every text in the same order.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QRegularExpression>
#include <QTreeWidget>
#include <QXmlStreamReader>
#include <cstdio>
#include <map>

#include "app/clTrans.h"
#include "app/frmPreferences.h"
#include "gui/GuiSupport.h"

namespace {

const std::string kLangs = std::string(RORIROZ_SOURCE_DIR) + "/langs";

// (section, key) -> value of every text of a language file.
using TTexts = std::map<std::pair<std::string, std::string>, std::string>;

TTexts ReadTexts(const std::string& path) {
  QFile file(QString::fromStdString(path));
  EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path;
  QXmlStreamReader xml(&file);
  TTexts texts;
  std::string section;
  int depth = 0;
  while (!xml.atEnd()) {
    xml.readNext();
    if (xml.isStartElement()) {
      ++depth;
      if (depth == 2) section = xml.name().toString().toStdString();
      if (depth == 3)
        texts[{section, xml.name().toString().toStdString()}] =
            xml.attributes().value("value").toString().toStdString();
    } else if (xml.isEndElement()) {
      --depth;
    }
  }
  EXPECT_FALSE(xml.hasError()) << path << ": " << xml.errorString().toStdString();
  return texts;
}

QStringList Placeholders(const std::string& text) {
  QStringList found;
  static const QRegularExpression placeholder("%[sd]");
  for (auto it = placeholder.globalMatch(QString::fromStdString(text)); it.hasNext();)
    found << it.next().captured();
  return found;
}

class ShippedLanguages : public gui::GuiTest {};

TEST_F(ShippedLanguages, TranslationsCoverEveryEnglishTextWithTheSamePlaceholders) {
  const TTexts english = ReadTexts(kLangs + "/en.xml");
  ASSERT_GT(english.size(), 100u);
  for (const char* language : {"cs", "de"}) {
    const std::string path = kLangs + "/" + language + ".xml";
    const TTexts texts = ReadTexts(path);
    TTrans trans;
    ASSERT_NO_THROW(trans.LoadLanguageFile(path));
    EXPECT_EQ(trans.ReadAppAttribute(), "Roriroz") << path;
    for (const auto& [id, value] : english) {
      std::string translated;
      ASSERT_TRUE(trans.TryReadValue(id.second, id.first, "value", translated))
          << language << " lacks " << id.first << "/" << id.second;
      EXPECT_FALSE(translated.empty()) << language << " " << id.first << "/" << id.second;
      EXPECT_EQ(Placeholders(translated), Placeholders(value))
          << language << " " << id.first << "/" << id.second << ": " << translated;
    }
    EXPECT_EQ(texts.size(), english.size()) << path << " has texts that English lacks";
  }
}

TEST_F(ShippedLanguages, PreferencesListTheShippedFiles) {
  Tfrm_Preferences p;
  p.SetLanguagesFolder(kLangs);
  p.SetTranslationName("cs");
  p.FillLanguageList();
  QStringList items;
  for (int i = 0; i < p.cb_Trans->count(); ++i) items << p.cb_Trans->itemText(i);
  items.sort();
  EXPECT_EQ(items, (QStringList{"Deutsch;|;de", "English;|;en", "Čeština;|;cs"}));
  EXPECT_EQ(p.cb_Trans->currentText(), "Čeština;|;cs");
}

TEST_F(ShippedLanguages, WithoutAStoredLanguageTheListShowsTheBuiltInEnglish) {
  for (const char* stored : {"", "gone"}) {
    SCOPED_TRACE(stored);
    Tfrm_Preferences p;
    p.SetLanguagesFolder(kLangs);
    p.SetTranslationName(stored);
    p.FillLanguageList();
    EXPECT_EQ(p.cb_Trans->currentText(), "English;|;en");
    EXPECT_FALSE(p.lbl_TransText->text().isEmpty()) << "English's description";
    EXPECT_EQ(p.TranslationName(), stored) << "kept until the user picks a language";
  }
}

// Runs scripts/langkeys.py (over `root`, else the source tree); its exit code and output.
std::pair<int, std::string> LangKeys(const std::string& root = {}) {
  std::string command = "/usr/bin/python3 " + std::string(RORIROZ_SOURCE_DIR) +
                        "/scripts/langkeys.py" + (root.empty() ? "" : " --root '" + root + "'") +
                        " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  EXPECT_NE(pipe, nullptr);
  if (pipe == nullptr) return {-1, ""};
  std::string output;
  char buffer[4096];
  while (std::size_t n = fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
  const int status = pclose(pipe);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

TEST_F(ShippedLanguages, EveryCaptionOfTheSourcesIsInEveryLanguageFile) {
  const auto [code, output] = LangKeys();
  EXPECT_EQ(code, 0) << output;
}

TEST_F(ShippedLanguages, TheKeyCheckFindsCaptionsByEveryRoute) {
  const std::string english = gui::LanguageFile("<General><Known value=\"Known\"/></General>\n");
  struct Case {
    const char* name;
    const char* source;
    const char* reported;
  };
  const Case cases[] = {
      {"a literal caption", "void F() { btn->setText(QStringLiteral(\"Thanks\")); }\n",
       "caption not looked up: src/app/frmProbe.cpp:1: setText(\"Thanks\")"},
      {"a literal box", "void F() { ShowInfoBox(\"Thanks to:\", \"text\"); }\n",
       "caption not looked up: src/app/frmProbe.cpp:1: ShowInfoBox(\"Thanks to:\")"},
      {"a table row",
       "struct R { const char* key; const char* def; };\n"
       "constexpr R kRows[] = {{\"Fresh\", \"Fresh text\"}};\n"
       "void F(const R& r) { Translator.Translate(r.key, \"General\", r.def); }\n",
       "missing general/fresh: 'Fresh text'"},
      {"a wrapper", "void F() { Tr(\"General\", \"Wrapped\", \"Wrapped text\"); }\n",
       "missing general/wrapped: 'Wrapped text'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fixture::TempDir root;
    gui::WriteText(root / "langs/en.xml", english);
    gui::WriteText(root / "langs/cs.xml", english);
    gui::WriteText(root / "src/app/frmProbe.cpp", c.source);
    const auto [code, output] = LangKeys(root.path().string());
    EXPECT_EQ(code, 1) << output;
    EXPECT_NE(output.find(c.reported), std::string::npos) << output;
  }
  // Text without words is no caption.
  fixture::TempDir root;
  gui::WriteText(root / "langs/en.xml", english);
  gui::WriteText(root / "src/app/frmProbe.cpp",
                 "void F() { l->setText(\"    \" + t); l->setText(QStringLiteral(\"<a>%1</a>\")); "
                 "Tr(\"General\", \"Known\", \"Known\"); }\n");
  const auto [code, output] = LangKeys(root.path().string());
  EXPECT_EQ(code, 0) << output;
}

}  // namespace
