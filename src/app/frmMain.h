#pragma once

#include <QMainWindow>
#include <QStringList>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/clSettings.h"
#include "core/OperationHost.h"
#include "core/functions.h"
#include "tools/clGeneratePlaylist_ExtendedPlaylistInfo.h"
#include "writing/TagFields.h"

class QAction;
class QCheckBox;
class QComboBox;
class QFileSystemModel;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QMenuBar;
class QPushButton;
class QStatusBar;
class QTabWidget;
class QToolButton;
class QResizeEvent;
class QTreeView;
class QWidget;
class Tfrm_Preferences;
class TQtOperationHost;

// An up-down pair of arrow buttons bound to a read-only edit that shows its position.
class TUpDown : public QWidget {
 public:
  explicit TUpDown(QWidget* parent = nullptr);
  int Position() const { return position_; }
  // Clamped to Min..Max; shown in the associated edit.
  void SetPosition(int position);
  void SetAssociate(QLineEdit* edit);
  // What a click on an arrow does (+1 up, -1 down); by default it moves the position.
  std::function<void(int delta)> OnStep;
  void Step(int delta);

  int Min = 0;
  int Max = 6;
  QToolButton* UpButton = nullptr;
  QToolButton* DownButton = nullptr;

 private:
  int position_ = 0;
  QLineEdit* associate_ = nullptr;
};

// A one-line label that shortens its text in the middle to fit its width (a long folder
// path keeps its start and its last folders); the tool tip shows the whole text.
class TElidedLabel : public QWidget {
 public:
  explicit TElidedLabel(QWidget* parent = nullptr);
  void SetFullText(const QString& text);
  const QString& FullText() const { return full_; }
  QString ShownText() const;

 protected:
  void resizeEvent(QResizeEvent* e) override;

 private:
  void Fit();
  QLabel* label_;
  QString full_;
};

// The padding count's up-down never steps onto 1: up from 0 gives 2, down from 2 gives 0.
// Range 0 to 6; a value of 1 stays only until it is stepped.
int StepPaddingCount(int current, int delta);

// Where the help page and the web pages are; deployment values in this one place.
std::string HelpFilePath();
std::string HomePageAddress();
std::string UserForumAddress();
// Opens a web address in the desktop's browser.
void OpenWebAddress(const std::string& address);

// The main window: the folder tree on the left, the Writing, Renaming and Special tabs on
// the right. A command reads the controls of this window and of the preferences and starts
// one worker with every input; the worker's progress window disables this window meanwhile.
class Voru_ZaduzidErez : public QMainWindow {
  Q_OBJECT

 public:
  // `arguments` are the command-line arguments without the program name, as the bytes the
  // system gave (a folder's name need not be UTF-8). Creating the window runs the start-up
  // sequence. `languagesFolder` replaces the folder of the
  // language files (tests); empty means the program's own.
  Voru_ZaduzidErez(IOperationHost& host, const std::vector<std::string>& arguments,
                   const std::string& languagesFolder = {}, QWidget* parent = nullptr);
  ~Voru_ZaduzidErez() override;

  TWindowHandle Handle() { return static_cast<void*>(static_cast<QObject*>(this)); }

  // Every caption from the translation (installed into Translator).
  void ApplyMainWindowCaptions();

  // The folder tree.
  std::string SelectedPath() const;  // CurrentFolder; empty when nothing is selected
  void BrowseTo(const std::string& path);
  void RefreshTree();

  std::uint8_t GetTagVersions() const;
  TagFieldMask GetTagFieldMask() const;
  TagFieldValues GetTagFieldValues() const;

  // The main-window settings group, applied under the preferences' Behavior boxes.
  void LoadMainWindowSettings();
  void SaveMainWindowSettings();
  // Preferences group, then the main-window group (the backup command's first step).
  void SaveAllSettings();

  // The status bar: the chosen folder, and what the last run did.
  void ShowRunSummary(const TRunSummary& summary);
  std::string CurrentFolderShown() const;
  std::string RunSummaryShown() const;

  // Inserts `text` at the caret of an editable combo box, replacing its selection.
  static void InsertAtComboCaret(QComboBox* combo, const QString& text);

  std::string VersionText;
  Tfrm_Preferences* frm_Preferences = nullptr;

  // --- Controls, named as the window's design names them ---
  QMenuBar* ActionMainMenuBar1 = nullptr;
  QMenu* mnu_Tools = nullptr;
  QMenu* mnu_Help = nullptr;
  QStatusBar* stb_Main = nullptr;
  TElidedLabel* lbl_CurrentFolder = nullptr;
  QLabel* lbl_RunSummary = nullptr;
  QTreeView* Shell1 = nullptr;
  QFileSystemModel* ShellModel = nullptr;
  QTabWidget* PageControl1 = nullptr;
  QWidget* ts_write = nullptr;
  QWidget* ts_rename = nullptr;
  QWidget* ts_special = nullptr;

  // Writing tab: the 13 rows in screen order.
  QGroupBox* gb_ID3Tag = nullptr;
  QCheckBox *chB_Artist = nullptr, *chB_Album = nullptr, *chB_Title = nullptr, *chB_Track = nullptr,
            *chB_DiscNumber = nullptr, *chB_Year = nullptr, *chB_Genre = nullptr,
            *chB_Comment = nullptr, *chB_Composer = nullptr, *chB_Copyright = nullptr,
            *chB_Link = nullptr, *chB_Language = nullptr, *chB_Encoder = nullptr;
  QLineEdit *ed_Artist = nullptr, *ed_Album = nullptr, *ed_Title = nullptr, *ed_Track = nullptr,
            *ed_DiscNumber = nullptr, *ed_Year = nullptr, *ed_Genre = nullptr,
            *ed_Comment = nullptr, *ed_Composer = nullptr, *ed_Copyright = nullptr,
            *ed_Link = nullptr, *ed_Language = nullptr, *ed_Encoder = nullptr;
  QPushButton* btn_GoWrite = nullptr;
  QToolButton* ud_GoWrite = nullptr;
  QMenu* pm_GoWrite = nullptr;
  QAction* mi_TitleFromFileWriting = nullptr;
  QAction* mi_TrackFromFileOrderWriting = nullptr;
  QGroupBox* gb_WritingFeatures = nullptr;
  QPushButton* btn_RemoveDiakWritingFea = nullptr;
  QPushButton* btn_FreeDBWritingFea = nullptr;
  QMenu* pm_FreeDB = nullptr;
  QAction* mi_FreeDBLocalFile = nullptr;
  QPushButton* btn_TagFromFileNameWritingFea = nullptr;
  QPushButton* btn_TagSynchronizingFea = nullptr;
  QMenu* pm_TagSynchronizing = nullptr;
  QAction* mi_2to1 = nullptr;
  QAction* mi_1to2 = nullptr;
  QPushButton* btn_CharacterSubstWritingFea = nullptr;
  QPushButton* btn_RemoveTagWritingFea = nullptr;

  // Renaming tab.
  QGroupBox* gb_FileSetup = nullptr;
  QLabel* lbl_RenamingFormula = nullptr;
  QComboBox* ed_RenamingFormula = nullptr;
  QToolButton* ud_RenamingFormula = nullptr;
  QCheckBox* chB_FolderRename = nullptr;
  QComboBox* ed_FolderFormula = nullptr;
  QToolButton* ud_FolderFormula = nullptr;
  QCheckBox* chB_IgnoreBlankFields = nullptr;
  QCheckBox* chB_TrimLeftPaddingZerosInTrack = nullptr;
  QLineEdit* ed_PaddingZerosCount4FixedLength = nullptr;
  TUpDown* ud_PaddingZerosCount4FixedLength = nullptr;
  QLabel* lbl_PaddingZerosCount4FixedLength = nullptr;
  QCheckBox* chB_Overwrite = nullptr;
  QCheckBox* chB_Overwrite_SameAudioLength = nullptr;
  QPushButton* btn_GoRename = nullptr;
  QToolButton* ud_GoRename = nullptr;
  QMenu* pm_GoRename = nullptr;
  QAction* mi_AllowCreatingDirectoriesInFormula = nullptr;
  QGroupBox* gb_RenamingFeatures = nullptr;
  QPushButton* btn_RemoveDiakRenamingFea = nullptr;
  QPushButton* btn_CharacterSubtsRenamingFea = nullptr;
  QMenu* pm_CharacterSubts = nullptr;
  QAction* mi_SpaceToUnderlineRenamingFea = nullptr;
  QAction* mi_UnderlineToSpaceRenamingFea = nullptr;
  QAction* mi_CharSubstSelect = nullptr;
  QPushButton* btn_CapitalizeFirstLetterRenamingFea = nullptr;
  QMenu* pm_UDsRenaming = nullptr;  // the 19 placeholders

  // Special tab.
  QGroupBox* gb_SpecialFunctions = nullptr;
  QPushButton* btn_UnfilledFiles = nullptr;
  QPushButton* btn_GenerateM3UPlaylist = nullptr;
  QCheckBox* chB_GenerateM3UPlaylist_FullPath = nullptr;
  QCheckBox* chB_GenerateM3UPlaylist_Simple = nullptr;
  QMenu* pm_GeneratePlaylist = nullptr;
  QAction* mi_GenerateM3U_TrackOrder = nullptr;
  QAction* mi_GenerateM3U_TitleOrder = nullptr;
  QAction* mi_GenerateM3U_AlbumTitleOrder = nullptr;
  QAction* mi_GenerateM3U_DiscTrackOrder = nullptr;
  QAction* mi_GenerateM3U_AlphabeticalOrder = nullptr;

  // Commands.
  QAction* a_Preferences = nullptr;
  QAction* a_BackupSettings = nullptr;
  QAction* a_NewVer = nullptr;
  QAction* a_Help = nullptr;
  QAction* a_UserForum = nullptr;
  QAction* a_HomePage = nullptr;
  QAction* a_About = nullptr;
  QAction* a_ID3v1 = nullptr;
  QAction* a_ID3v2 = nullptr;
  QAction* a_UndoLastRun = nullptr;  // Tools menu

  // Preview entries of the Go! pop-ups and of pm_FreeDB. Each Features button has its own
  // context menu "pm_Preview" (a child of the button) with the preview of what it starts.
  QAction* mi_PreviewWrite = nullptr;
  QAction* mi_PreviewTitleFromFile = nullptr;
  QAction* mi_PreviewTrackFromFileOrder = nullptr;
  QAction* mi_PreviewRename = nullptr;
  QAction* mi_PreviewCreatingDirectories = nullptr;
  QAction* mi_PreviewFreeDBLocalFile = nullptr;
  // The context menu of a Features button; nullptr for another widget.
  static QMenu* PreviewMenuOf(QWidget* button);

  // One row of the Writing tab, in the order of TagFieldValues.
  struct TTagRow {
    int field;
    QCheckBox* check;
    QLineEdit* edit;
  };
  std::array<TTagRow, kTagFieldCount> TagRows() const;

  // The command handlers (public so that tests can run a command as the button does).
  void btn_GoWriteClick();
  void btn_GoRenameClick();
  void mi_AllowCreatingDirectoriesInFormulaClick();
  void mi_TitleFromFileWritingClick();
  void mi_TrackFromFileOrderWritingClick();
  void btn_RemoveDiakWritingFeaClick();
  void btn_CharacterSubstWritingFeaClick();
  void btn_TagFromFileNameWritingFeaClick();
  void btn_RemoveTagWritingFeaClick();
  void btn_FreeDBWritingFeaClick();
  void mi_FreeDBLocalFileClick();
  void TagSynchronizingClick(bool from2to1);
  void btn_RemoveDiakRenamingFeaClick();
  void CharacterSubtsRenamingClick(const std::string& replaced, const std::string& with);
  void mi_CharSubstSelectClick();
  void btn_CapitalizeFirstLetterRenamingFeaClick();
  // The Special tab (frmMainSpecial.cpp): the save dialog, then the playlist worker.
  void GeneratePlaylistClick(PlaylistOrder order);
  void btn_UnfilledFilesClick();
  void a_PreferencesExecute();
  void a_BackupSettingsExecute();
  void a_HelpExecute();
  void a_UserForumExecute();
  void a_HomePageExecute();
  void a_AboutExecute();
  void a_NewVerExecute();
  // Tools: asks, then takes the last journaled run back (frmMainUndo.cpp).
  void a_UndoLastRunExecute();
  // Enables a_UndoLastRun when a run can be taken back, and names it in the tool tip.
  void UpdateUndoAction();

 protected:
  bool event(QEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void dragEnterEvent(QDragEnterEvent* e) override;
  void dropEvent(QDropEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  // Layout (frmMainLayout.cpp, the frame in frmMain.cpp).
  void BuildLayout();
  void SetBuiltInState();
  void BuildActions();
  void BuildMenus();
  void BuildPopupMenus();
  void BuildFolderTree();
  void FollowLoadedFolders();
  QWidget* BuildWritingTab();
  QWidget* BuildRenamingTab();
  QWidget* BuildSpecialTab();
  QWidget* BuildTagGroup();
  QWidget* BuildWritingFeatures();
  QWidget* BuildFileSetup();
  void CreateFileSetupControls();
  QWidget* BuildRenamingFeatures();
  void BuildPlaceholderMenu();
  void ConnectCommands();
  void ConnectWritingCommands();
  void ConnectRenamingCommands();
  void ConnectOtherCommands();
  void ConnectSpecialCommands();
  void ConnectEnablingRules();
  void ApplyEnablingRules();
  void SetCaption(QObject* target, const QString& text);
  // Status bar (frmMainStatus.cpp).
  void BuildStatusBar();
  void WatchFolderSelection();
  void ShowCurrentFolder();
  // Go! and its variants: false when ticked empty boxes would clear fields and the user
  // did not confirm it. `setByRun` is the field the variant fills itself.
  bool ConfirmClearedFields(int setByRun = -1);

  // Silent at start-up, interactive from the Help menu (frmMainVersion.cpp).
  void StartVersionCheck(bool interactive);

  // A batch command as a preview and a real run start it: its name in the journal, and the
  // worker's start with every input already asked (frmMainCommands.cpp).
  struct TRunCommand {
    std::string what;
    std::function<void()> start;
  };
  TRunCommand WriteCommand();
  TRunCommand TrackOrderCommand();
  TRunCommand TitleFromFileCommand(const std::string& titles);
  TRunCommand RemoveDiakWritingCommand();
  TRunCommand CharacterSubstWritingCommand(const std::string& replaced, const std::string& with);
  TRunCommand TagFromFilenameCommand(std::function<void()> start);
  TRunCommand RemoveTagCommand();
  TRunCommand TagSynchronizingCommand(bool from2to1);
  TRunCommand FreeDBLocalFileCommand(const std::string& entryText);
  TRunCommand FormulaRenamingCommand(bool createDirectories);
  TRunCommand RemoveDiakRenamingCommand();
  TRunCommand CharacterSubstRenamingCommand(const std::string& replaced, const std::string& with);
  TRunCommand CapitalizeCommand();
  bool AskTitlesFile(std::string& titles);
  bool AskFreeDBLocalFile(std::string& entryText);
  bool ConfirmOverwrite();
  // Runs a command for real, in a journal of its own unless Global/UndoRuns is 0; the
  // journal is named by the command and the folder, or by `description`.
  void RunJournaled(const TRunCommand& command);
  // `undoing`: the run an undo takes back, kept when runs are not (see TJournalStore::StartRun).
  void RunJournaledAs(const TRunCommand& command, const std::string& description,
                      const std::string& undoing = {});
  // Runs a command as a preview; its window opens when the run ends (frmMainPreview.cpp).
  void RunPreview(const TRunCommand& command);
  void ShowPreview(const std::vector<TPlanRow>& rows, const TRunSummary& summary);
  // After the real run Apply started: what came out otherwise than previewed, if anything.
  void ShowDifferences(const std::vector<TPlanRow>& rows, const TRunSummary& summary);
  void BuildPreviewMenus();
  void BuildFeaturePreviewMenus();
  QAction* AddPreviewEntry(QMenu* menu, const char* name, QAction* of, std::function<void()> run);
  void ApplyPreviewCaptions();
  void PreviewTagFromFilename();
  void PreviewCharacterSubstWriting();
  void PreviewTitleFromFile();
  void PreviewFreeDBLocalFile();
  void PreviewCharacterSubstRenaming();
  TQtOperationHost* QtHost() const;
  // A new journal named `description`, or null when runs are not kept (frmMainUndo.cpp).
  std::shared_ptr<IRunJournal> NewRunJournal(const std::string& description,
                                             const std::string& undoing);

  // Start-up steps after the layout (frmMain.cpp).
  void LoadLanguage();
  void ApplyCommandLine(const std::vector<std::string>& arguments);
  void ShowFolderArgumentError(const std::string& argument, const std::string& cause);
  void ApplyDroppedPath(const std::string& path);
  void OnFolderRenamed(const std::string& path);
  void StepPadding(int delta);
  void ShowPlaceholderMenu(int target);
  void OnPlaceholderChosen(const QString& placeholder);

  // The inputs of the renaming commands (frmMainCommands.cpp).
  void StartFormulaRenaming(bool createDirectories);
  bool ReadTextFileForCommand(const std::string& path, std::string& text);
  TMainWindowSettings ReadControls() const;
  void ApplyRenamingSettings(const TMainWindowSettings& s);
  void ApplyWritingSettings(const TMainWindowSettings& s);
  void ApplySpecialSettings(const TMainWindowSettings& s);

  IOperationHost& host_;
  // The word of the next run's summary ("written", "renamed"); set by the command that
  // starts it and used once.
  TRunKind runKind_ = TRunKind::Changed;
  int placeholderTarget_ = 1;  // 1 renaming formula, 2 folder formula
  std::string startDirectory_;
  // The preview whose run has not ended yet, with the folder it was started on.
  struct TPendingPreview {
    TRunCommand command;
    std::string folder;
  };
  std::unique_ptr<TPendingPreview> pendingPreview_;
  // The real run Apply started and that has not ended yet, with its preview's rows.
  struct TCheckedApply {
    std::string folder;
    std::vector<TPlanRow> previewed;
  };
  std::unique_ptr<TCheckedApply> checkedApply_;
  // After an undo the folder view is read again, once the run's thread has ended.
  bool refreshAfterRun_ = false;
  // Each preview entry and the command entry whose caption it repeats (nullptr: its own).
  std::vector<std::pair<QAction*, QAction*>> previewCaptions_;
};
