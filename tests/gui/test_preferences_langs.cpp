// The shipped language files: listed by the preferences, loadable, and complete against the
// English file, with the placeholders of every text in the same order.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QFile>
#include <QRegularExpression>
#include <QTreeWidget>
#include <QXmlStreamReader>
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

}  // namespace
