#include "gui/GuiSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/clIniFile.h"
#include "app/clSettings.h"
#include "app/clTrans.h"
#include "core/frmOperationHost.h"
#include "core/frmProcessing.h"

namespace gui {

namespace {

int argc = 1;
char name[] = "test_gui";
char* argv[] = {name, nullptr};
QApplication* application = nullptr;

// The application exists before any fixture, so fixtures may hold widgets, and it ends
// before the program's exit: ended by a static destructor it would outlive parts of Qt.
class TApplicationEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { EnsureApplication(); }
  void TearDown() override {
    delete application;
    application = nullptr;
  }
};
[[maybe_unused]] ::testing::Environment* const kApplication =
    ::testing::AddGlobalTestEnvironment(new TApplicationEnvironment);

}  // namespace

void EnsureApplication() {
  if (QApplication::instance() != nullptr) return;
  application = new QApplication(argc, argv);
}

void WriteText(const std::string& path, const std::string& text) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string LanguageFile(const std::string& body, const std::string& app) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<lang app=\"" + app +
         "\" lang=\"Test\" text=\"for the tests\">\n" + body + "</lang>\n";
}

void ResetTranslation(const fixture::TempDir& scratch) {
  const std::string blank = scratch / "blank-language.xml";
  WriteText(blank, "<lang/>");
  Translator.SetApplyMainWindowCaptions(nullptr);
  Translator.LoadLanguageFile(blank);
}

TBoxAnswers::TBoxAnswers() {
  SetBoxHook([this](QMessageBox& box) { Answer(box); });
}

TBoxAnswers::~TBoxAnswers() {
  SetBoxHook(nullptr);
}

void TBoxAnswers::Answer(QMessageBox& box) {
  boxes.push_back({box.windowTitle().toStdString(), box.text().toStdString()});
  bool ok = true;
  if (decide) {
    ok = decide(box.text().toStdString());
  } else if (!answers_.empty()) {
    ok = answers_.front();
    answers_.pop_front();
  }
  QAbstractButton* button = ok ? box.button(QMessageBox::Ok) : box.escapeButton();
  ASSERT_NE(button, nullptr) << box.text().toStdString();
  button->click();
}

void GuiTest::SetUp() {
  EnsureApplication();
  setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
  setenv("XDG_DATA_HOME", data.path().c_str(), 1);
  setenv("XDG_STATE_HOME", state.path().c_str(), 1);
}

void GuiTest::TearDown() {
  SetBoxHook(nullptr);
  SetDialogHook(nullptr);
  ResetTranslation(scratch);
}

std::string GuiTest::IniPath() const {
  return GetSettingsFileName();
}

void GuiTest::WriteIni(const std::string& text) {
  ASSERT_TRUE(EnsureSettingsFolder());
  WriteText(IniPath(), text);
}

std::string GuiTest::Stored(const char* section, const char* key) const {
  return TIniFile(IniPath()).ReadString(section, key, "<missing>");
}

void MainWindowTest::TearDown() {
  if (window) FinishRun(host);
  window.reset();
  GuiTest::TearDown();
}

Voru_ZaduzidErez& MainWindowTest::Open(const std::vector<std::string>& arguments) {
  window = std::make_unique<Voru_ZaduzidErez>(host, arguments, langs.path().string());
  window->show();
  return *window;
}

bool MainWindowTest::Close() {
  return window->close();
}

void FinishRun(TQtOperationHost& host) {
  host.WaitForThreads();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

fixture::Bytes SongBytes(const TSong& song) {
  fixture::V1Spec tag;
  tag.artist = song.artist;
  tag.title = song.title;
  tag.track = song.track;
  using fixture::operator+;
  return fixture::Frames(fixture::FrameSpec{}, 8) + fixture::Id3v1(tag);
}

void WriteSongs(const fixture::TempDir& dir, const std::vector<TSong>& songs,
                const std::string& sub) {
  const std::string folder = sub.empty() ? dir.path().string() : dir / sub;
  std::filesystem::create_directories(folder);
  for (const TSong& song : songs) fixture::WriteFile(folder + "/" + song.file, SongBytes(song));
}

}  // namespace gui
