#pragma once
// What the window tests share: one QApplication, a temporary settings and data home per
// test, boxes and dialogs answered through the hooks, and waiting for a run to end.

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "support/Fixture.h"

#include <QStringList>
#include <memory>

#include "app/frmMain.h"
#include "core/frmOperationHost.h"

class QMessageBox;

namespace gui {

// One QApplication for the program, whoever asks first.
void EnsureApplication();

void WriteText(const std::string& path, const std::string& text);
std::string ReadText(const std::string& path);
// A language file for the program: root attributes and the given sections.
std::string LanguageFile(const std::string& body, const std::string& app = "Roriroz");
// Puts the built-in English texts back for the tests that follow in this process.
void ResetTranslation(const fixture::TempDir& scratch);

// Answers every box: OK or Cancel from the script (OK once it is empty), as a user would by
// clicking the button; records the title and text of each.
class TBoxAnswers {
 public:
  TBoxAnswers();
  ~TBoxAnswers();
  void Script(std::initializer_list<bool> answers) { answers_.insert(answers_.end(), answers); }
  struct TBox {
    std::string title;
    std::string text;
  };
  std::vector<TBox> boxes;
  // When set, decides instead of the script from the box's text.
  std::function<bool(const std::string& text)> decide;

 private:
  void Answer(QMessageBox& box);
  std::deque<bool> answers_;
};

// A test with its own XDG_CONFIG_HOME, XDG_DATA_HOME and XDG_STATE_HOME, so the settings
// file, desktop entries and undo journals are real files that no other test sees.
class GuiTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::string IniPath() const;
  void WriteIni(const std::string& text);
  std::string Stored(const char* section, const char* key) const;

  fixture::TempDir config, data, state, langs, scratch;
};

// A main window over the test's settings and languages folder, on the real Qt host.
class MainWindowTest : public GuiTest {
 protected:
  void TearDown() override;
  Voru_ZaduzidErez& Open(const std::vector<std::string>& arguments = {});
  // Closes the window as the user would; false when it refused.
  bool Close();

  TQtOperationHost host;
  std::unique_ptr<Voru_ZaduzidErez> window;
};

// Runs the event loop until every worker of the host has ended, then lets the progress
// windows that closed meanwhile go away.
void FinishRun(TQtOperationHost& host);

// A folder of small valid MP3 files: frames of silence with an ID3v1.1 tag each.
struct TSong {
  std::string file, artist, title;
  int track;
};
void WriteSongs(const fixture::TempDir& dir, const std::vector<TSong>& songs,
                const std::string& sub = "");
fixture::Bytes SongBytes(const TSong& song);

}  // namespace gui
