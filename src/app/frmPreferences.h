#pragma once

#include <QDialog>
#include <array>
#include <memory>
#include <string>

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QStackedWidget;
class QTreeWidget;
class QTreeWidgetItem;
class TIniFile;

// The program-wide options. Created once, hidden, by the main window; shown modally by
// a_Preferences (exec()); closing only hides it. Its controls are the live values that the
// operations read when they start; the settings file moves into and out of them only at the
// fixed moments: creation, every showing, Save, Cancel.
class Tfrm_Preferences : public QDialog {
  Q_OBJECT

 public:
  explicit Tfrm_Preferences(QWidget* owner = nullptr);
  ~Tfrm_Preferences() override;  // flushes and closes the settings file

  // The open settings file, for the main window's and the dialogs' groups too.
  TIniFile& IniFile() const { return *iniFile_; }

  // Base name of the chosen language file (settings key Global/Trans).
  const std::string& TranslationName() const { return translationName_; }
  void SetTranslationName(const std::string& name) { translationName_ = name; }
  // LanguagesFolder() + "/" + TranslationName() + ".xml".
  std::string TranslationFile() const;
  // GetLanguagesFolder() unless a test pointed it elsewhere.
  std::string LanguagesFolder() const;
  void SetLanguagesFolder(const std::string& folder) { languagesFolder_ = folder; }

  // The preferences group: file -> controls (then the shell-integration state), and
  // controls -> file (then shell-integration changes and the language file).
  void LoadPreferences();
  void SavePreferences();
  // Global/Path with its default, for the main window's start-up.
  std::string ReadLastPath() const;
  // Rebuilds the tree and sets every caption from the translation.
  void ApplyPreferencesCaptions();
  // Builds cb_Trans from the languages folder (done when the language page is shown).
  void FillLanguageList();

  // Values the main window passes to the workers.
  int GetTagVersions() const;  // 0 none, 1 ID3v1, 2 ID3v2, 3 both
  std::array<std::string, 9> SpecialCharReplacements() const;
  // The FreeDB host: the user's own host when typed, else the selected server's value;
  // the first server when the stored index selects none.
  std::string FreeDBServer() const;
  // The e-mail address that names the client to the FreeDB server (Global/FreeDBEmail).
  std::string FreeDBEmail() const;
  // Code page of ID3v1 texts and 8-bit ID3v2 texts (Global/TagCodePage).
  std::string TagCodePage() const;
  // Runs kept for undo (Global/UndoRuns, 0: runs keep no journal) and the megabytes their
  // journals may take together (Global/UndoMaxMB).
  int UndoRuns() const;
  int UndoMaxMB() const;

  // Ties chB_v1/chB_v2 to the main window's checkable commands a_ID3v1/a_ID3v2: checking
  // either side checks the other.
  void BindTagVersionActions(QAction* a_ID3v1, QAction* a_ID3v2);

  // Shell integration: desktop entries in $XDG_DATA_HOME/applications; true on success.
  bool RegisterMp3ShellVerb(bool on);
  bool RegisterFolderShellVerb(bool on);

  // Controls, named as the window's design names them.
  QTreeWidget* TreeView1 = nullptr;
  QLabel* lbl_Heading = nullptr;
  QStackedWidget* PageControl1 = nullptr;
  QPushButton* btn_Save = nullptr;
  QPushButton* btn_Cancel = nullptr;

  // Page 0, Tag handling.
  QCheckBox* chB_v1 = nullptr;
  QCheckBox* chB_v2 = nullptr;
  QLabel* lbl_TagCodePage = nullptr;
  QComboBox* cb_TagCodePage = nullptr;
  // Page 1, General settings.
  QCheckBox* chB_SubDir = nullptr;
  QCheckBox* chB_Confirm = nullptr;
  QCheckBox* chB_NoWarning = nullptr;
  // Page 2, Program language.
  QLabel* lbl_TransFile = nullptr;
  QComboBox* cb_Trans = nullptr;
  QLabel* lbl_TransText = nullptr;
  // Page 3, Behavior.
  QCheckBox* chB_WriteConfig = nullptr;
  QCheckBox* chB_WriteFeaturesConfig = nullptr;
  QCheckBox* chB_RenameConfig = nullptr;
  QCheckBox* chB_RenameFeaturesConfig = nullptr;
  QCheckBox* chB_SpecialConfig = nullptr;
  QCheckBox* chB_SaveAppWindowSize = nullptr;
  QCheckBox* chB_SaveAppWindowPos = nullptr;
  QCheckBox* chB_LastTab = nullptr;
  QCheckBox* chB_LastDirectory = nullptr;
  QCheckBox* chB_NewVerAtStart = nullptr;
  QLabel* lbl_UndoRuns = nullptr;
  QSpinBox* sp_UndoRuns = nullptr;
  QLabel* lbl_UndoMaxMB = nullptr;
  QSpinBox* sp_UndoMaxMB = nullptr;
  // Page 4, Renaming general.
  QLabel* lbl_SelectSubmenu = nullptr;
  // Page 5, Special chars fixing: replacements for \ / : * ? " < > | in this order.
  QLabel* lbl_SpecialCharsCaption = nullptr;
  QLineEdit* ed_SpecialChar1 = nullptr;
  QLineEdit* ed_SpecialChar2 = nullptr;
  QLineEdit* ed_SpecialChar3 = nullptr;
  QLineEdit* ed_SpecialChar4 = nullptr;
  QLineEdit* ed_SpecialChar5 = nullptr;
  QLineEdit* ed_SpecialChar6 = nullptr;
  QLineEdit* ed_SpecialChar7 = nullptr;
  QLineEdit* ed_SpecialChar8 = nullptr;
  QLineEdit* ed_SpecialChar9 = nullptr;
  // Page 6, Shell integration.
  QCheckBox* chB_RightClickFile = nullptr;
  QCheckBox* chB_RightClickFolder = nullptr;
  // Page 7, FreeDB.
  QLabel* lbl_FreeDBServer = nullptr;
  QComboBox* cb_FreeDBServers = nullptr;
  QLabel* lbl_FreeDBOwnServer = nullptr;
  QLineEdit* ed_FreeDBOwnServer = nullptr;
  QLabel* lbl_FreeDBEmail = nullptr;
  QLineEdit* ed_FreeDBEmail = nullptr;

  // Set when the shell box was clicked an odd number of times since the last load.
  bool FileVerbChanged = false;
  bool FolderVerbChanged = false;

  // The nine edit boxes in order, for loops.
  std::array<QLineEdit*, 9> SpecialCharEdits() const;

 protected:
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void BuildLayout();
  QWidget* BuildTagHandlingPage();
  QWidget* BuildGlobalPage();
  QWidget* BuildTranslationPage();
  QWidget* BuildBehaviorPage();
  QWidget* BuildRenamingGeneralPage();
  QWidget* BuildSpecialCharsPage();
  QWidget* BuildShellIntegrationPage();
  QWidget* BuildFreeDBPage();
  void ConnectEvents();
  void ReadShellIntegrationState();
  void OnTreeSelectionChanged();
  void OnTranslationChosen(int index);
  void OnSave();
  void OnCancel();
  void SetTagCodePage(const std::string& name);
  void SaveOwnKeys();

  std::unique_ptr<TIniFile> iniFile_;
  std::string translationName_;
  std::string languagesFolder_;
};

// Cuts `text` at its first character of \ / : * ? " < > | (that character included).
std::string CutAtSpecialChar(const std::string& text);

// The 13 FreeDB servers as paired items: "host (description);|;host".
const std::array<std::string, 13>& FreeDBServerItems();
