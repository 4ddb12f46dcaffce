#include "app/frmPreferences.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTreeWidget>
#include <QValidator>
#include <filesystem>

#include "app/clIniFile.h"
#include "app/clSettings.h"
#include "app/clTrans.h"
#include "app/frmPairedCombo.h"
#include "core/FileUtils.h"
#include "core/frmProcessing.h"
#include "core/functions.h"

namespace {

constexpr int kLanguagePage = 2;
// The language file whose texts are the built-in defaults.
constexpr std::string_view kBuiltInLanguage = "en";
constexpr std::string_view kSpecialChars = "\\/:*?\"<>|";

// Position of `item` in the fully expanded tree, counted from 0 over all nodes.
int ExpandedTreeIndex(const QTreeWidget& tree, const QTreeWidgetItem* item) {
  int index = 0;
  for (int i = 0; i < tree.topLevelItemCount(); ++i) {
    const QTreeWidgetItem* top = tree.topLevelItem(i);
    if (top == item) return index;
    ++index;
    for (int j = 0; j < top->childCount(); ++j, ++index)
      if (top->child(j) == item) return index;
  }
  return -1;
}

std::string Text(const QLineEdit* edit) {
  return edit->text().toStdString();
}
void SetText(QLineEdit* edit, const std::string& text) {
  edit->setText(QString::fromStdString(text));
}

// Typing adds at most one character; a longer value from the file may only be shortened.
// A validator sees typing and pasting but not the texts that a load sets. While it runs the
// edit already holds the proposed text, so the last accepted length is kept here.
class TOneTypedCharValidator : public QValidator {
 public:
  explicit TOneTypedCharValidator(QLineEdit* edit) : QValidator(edit) {
    connect(edit, &QLineEdit::textChanged, this,
            [this](const QString& text) { accepted_ = text.size(); });
  }
  State validate(QString& input, int&) const override {
    const bool grows = input.size() > 1 && input.size() > accepted_;
    return grows ? Invalid : Acceptable;
  }

 private:
  qsizetype accepted_ = 0;
};

}  // namespace

std::string CutAtSpecialChar(const std::string& text) {
  const std::size_t at = text.find_first_of(kSpecialChars);
  return at == std::string::npos ? text : text.substr(0, at);
}

Tfrm_Preferences::Tfrm_Preferences(QWidget* owner) : QDialog(owner) {
  BuildLayout();
  ConnectEvents();
  EnsureSettingsFolder();
  iniFile_ = std::make_unique<TIniFile>(GetSettingsFileName());
  LoadPreferences();
  ApplyPreferencesCaptions();
}

Tfrm_Preferences::~Tfrm_Preferences() {
  try {
    iniFile_->UpdateFile();
  } catch (const std::exception&) {
    // Nothing is left to report to at exit; every group already flushed after its writes.
  }
}

std::array<QLineEdit*, 9> Tfrm_Preferences::SpecialCharEdits() const {
  return {ed_SpecialChar1, ed_SpecialChar2, ed_SpecialChar3, ed_SpecialChar4, ed_SpecialChar5,
          ed_SpecialChar6, ed_SpecialChar7, ed_SpecialChar8, ed_SpecialChar9};
}

void Tfrm_Preferences::ConnectEvents() {
  connect(TreeView1, &QTreeWidget::currentItemChanged, this, [this] { OnTreeSelectionChanged(); });
  connect(PageControl1, &QStackedWidget::currentChanged, this, [this](int page) {
    if (page == kLanguagePage) FillLanguageList();
  });
  connect(cb_Trans, &QComboBox::activated, this, [this](int index) { OnTranslationChosen(index); });
  connect(btn_Save, &QPushButton::clicked, this, [this] { OnSave(); });
  connect(btn_Cancel, &QPushButton::clicked, this, [this] { OnCancel(); });
  // clicked fires for the user's clicks only, not for the state that a load sets.
  connect(chB_RightClickFile, &QCheckBox::clicked, this,
          [this] { FileVerbChanged = !FileVerbChanged; });
  connect(chB_RightClickFolder, &QCheckBox::clicked, this,
          [this] { FolderVerbChanged = !FolderVerbChanged; });
  for (QLineEdit* edit : SpecialCharEdits()) {
    connect(edit, &QLineEdit::textChanged, edit, [edit](const QString& text) {
      const std::string cut = CutAtSpecialChar(text.toStdString());
      if (cut != text.toStdString()) edit->setText(QString::fromStdString(cut));
    });
    edit->setValidator(new TOneTypedCharValidator(edit));
  }
}

std::string Tfrm_Preferences::LanguagesFolder() const {
  return languagesFolder_.empty() ? GetLanguagesFolder() : languagesFolder_;
}

std::string Tfrm_Preferences::TranslationFile() const {
  const std::string folder = LanguagesFolder();
  const std::string path = folder + "/" + translationName_ + ".xml";
  if (FileExists(path)) return path;
  // The list takes extensions in any letter case; on a case-sensitive file system the
  // rebuilt ".xml" name would miss such a file, so find the listed one.
  std::vector<std::string> files;
  ListFilesWithExtension(folder, false, files, ".xml");
  for (const std::string& file : files) {
    const std::string name = ExtractFileName(file);
    if (name.size() == translationName_.size() + 4 &&
        name.compare(0, translationName_.size(), translationName_) == 0)
      return file;
  }
  return path;
}

void Tfrm_Preferences::FillLanguageList() {
  const QSignalBlocker blocker(cb_Trans);
  cb_Trans->clear();
  lbl_TransText->clear();
  std::vector<std::string> files;
  ListFilesWithExtension(LanguagesFolder(), false, files, ".xml");
  int selected = -1, builtIn = -1;
  for (const std::string& file : files) {
    const std::string name = ExtractFileName(file);
    const std::string base = name.substr(0, name.size() - 4);
    std::string language;
    try {
      language = ReadLanguageName(file);
    } catch (const ELanguageFileError& error) {
      // A broken file ends the list; the items before it stay.
      ShowError(error.what());
      break;
    }
    cb_Trans->addItem(QString::fromStdString(language + std::string(PairSeparator) + base));
    if (base == translationName_) selected = cb_Trans->count() - 1;
    if (base == kBuiltInLanguage) builtIn = cb_Trans->count() - 1;
  }
  // No file of the stored name (a first start): the program speaks its built-in English,
  // so the list shows English. The stored name stays until the user picks one.
  const bool showBuiltIn = selected < 0 && !FileExists(TranslationFile());
  if (showBuiltIn) selected = builtIn;
  cb_Trans->setCurrentIndex(selected);
  if (selected >= 0) {
    try {
      const std::string shown =
          showBuiltIn ? files[static_cast<std::size_t>(builtIn)] : TranslationFile();
      lbl_TransText->setText(QString::fromStdString(ReadLanguageDescription(shown)));
    } catch (const ELanguageFileError&) {
      // Read successfully a moment ago; a file replaced since then shows no description.
    }
  }
}

void Tfrm_Preferences::OnTranslationChosen(int index) {
  if (index < 0) return;
  translationName_ = GetPairedComboValue(*cb_Trans);
  try {
    lbl_TransText->setText(QString::fromStdString(ReadLanguageDescription(TranslationFile())));
  } catch (const ELanguageFileError& error) {
    lbl_TransText->clear();
    ShowError(error.what());
  }
}

void Tfrm_Preferences::OnTreeSelectionChanged() {
  const QTreeWidgetItem* item = TreeView1->currentItem();
  if (item == nullptr) return;
  const int page = ExpandedTreeIndex(*TreeView1, item);
  if (page >= 0 && page < PageControl1->count()) PageControl1->setCurrentIndex(page);
  lbl_Heading->setText("    " + item->text(0));
}

void Tfrm_Preferences::showEvent(QShowEvent* event) {
  LoadPreferences();
  ApplyPreferencesCaptions();
  TreeView1->setCurrentItem(TreeView1->topLevelItem(0));
  if (QWidget* owner = parentWidget()) move(owner->frameGeometry().center() - rect().center());
  QDialog::showEvent(event);
}

void Tfrm_Preferences::keyPressEvent(QKeyEvent* event) {
  // Escape is the Cancel button, which reloads the file's values; the close box does not.
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
    btn_Cancel->click();
    return;
  }
  QDialog::keyPressEvent(event);
}

void Tfrm_Preferences::OnSave() {
  try {
    SavePreferences();
  } catch (const std::exception& error) {
    // The window stays open, so nothing the user set is lost.
    ShowError(error.what());
    return;
  }
  accept();
}

void Tfrm_Preferences::OnCancel() {
  LoadPreferences();
  reject();
}

int Tfrm_Preferences::GetTagVersions() const {
  return (chB_v1->isChecked() ? 1 : 0) | (chB_v2->isChecked() ? 2 : 0);
}

std::array<std::string, 9> Tfrm_Preferences::SpecialCharReplacements() const {
  std::array<std::string, 9> result;
  const auto edits = SpecialCharEdits();
  for (std::size_t i = 0; i < edits.size(); ++i) result[i] = Text(edits[i]);
  return result;
}

std::string Tfrm_Preferences::FreeDBServer() const {
  const std::string own = Trim(Text(ed_FreeDBOwnServer));
  if (!own.empty()) return own;
  if (cb_FreeDBServers->currentIndex() < 0) return GetPairedComboValue(FreeDBServerItems()[0]);
  return GetPairedComboValue(*cb_FreeDBServers);
}

std::string Tfrm_Preferences::FreeDBEmail() const {
  return Trim(Text(ed_FreeDBEmail));
}

int Tfrm_Preferences::UndoRuns() const {
  return sp_UndoRuns->value();
}

int Tfrm_Preferences::UndoMaxMB() const {
  return sp_UndoMaxMB->value();
}

std::string Tfrm_Preferences::TagCodePage() const {
  return cb_TagCodePage->currentText().toStdString();
}

void Tfrm_Preferences::SetTagCodePage(const std::string& name) {
  const QString text = QString::fromStdString(name.empty() ? "ISO-8859-1" : name);
  int index = cb_TagCodePage->findText(text, Qt::MatchFixedString);
  if (index < 0) {
    // A name written into the file by hand is kept and offered, not replaced.
    cb_TagCodePage->addItem(text);
    index = cb_TagCodePage->count() - 1;
  }
  cb_TagCodePage->setCurrentIndex(index);
}

void Tfrm_Preferences::BindTagVersionActions(QAction* a_ID3v1, QAction* a_ID3v2) {
  for (auto [box, action] : {std::pair{chB_v1, a_ID3v1}, std::pair{chB_v2, a_ID3v2}}) {
    action->setCheckable(true);
    action->setChecked(box->isChecked());
    connect(box, &QCheckBox::toggled, action, &QAction::setChecked);
    connect(action, &QAction::toggled, box, &QCheckBox::setChecked);
  }
}

void Tfrm_Preferences::LoadPreferences() {
  TPreferencesSettings s;
  ::LoadPreferences(*iniFile_, s);
  chB_v1->setChecked(s.v1);
  chB_v2->setChecked(s.v2);
  chB_WriteConfig->setChecked(s.WriteConfig);
  chB_RenameConfig->setChecked(s.RenameConfig);
  chB_SubDir->setChecked(s.SubDir);
  chB_Confirm->setChecked(s.Confirm);
  chB_NoWarning->setChecked(s.NoWarning);
  chB_LastTab->setChecked(s.PresetLastTab);
  chB_LastDirectory->setChecked(s.LastDir);
  chB_NewVerAtStart->setChecked(s.NewVerAtStart);
  chB_SaveAppWindowSize->setChecked(s.AppWindowSize);
  chB_SaveAppWindowPos->setChecked(s.AppWindowPos);
  chB_WriteFeaturesConfig->setChecked(s.WriteFeaturesConfig);
  chB_RenameFeaturesConfig->setChecked(s.RenameFeaturesConfig);
  chB_SpecialConfig->setChecked(s.SpecialConfig);
  // A value past a box's range is shown at its nearest end, and saved so.
  sp_UndoRuns->setValue(s.UndoRuns);
  sp_UndoMaxMB->setValue(s.UndoMaxMB);
  translationName_ = s.Trans;
  // An index outside the list leaves the list with no selection.
  cb_FreeDBServers->setCurrentIndex(
      s.FreeDBServer >= 0 && s.FreeDBServer < cb_FreeDBServers->count() ? s.FreeDBServer : -1);
  SetText(ed_FreeDBEmail, s.FreeDBEmail);
  const auto edits = SpecialCharEdits();
  for (std::size_t i = 0; i < edits.size(); ++i) SetText(edits[i], s.SpecialChar[i]);
  TDeploymentSettings deployment;
  LoadDeploymentSettings(*iniFile_, deployment);
  SetTagCodePage(deployment.TagCodePage);
  SetText(ed_FreeDBOwnServer, deployment.FreeDBServerHost);
  ReadShellIntegrationState();
}

void Tfrm_Preferences::SavePreferences() {
  TPreferencesSettings s;
  s.v1 = chB_v1->isChecked();
  s.v2 = chB_v2->isChecked();
  s.WriteConfig = chB_WriteConfig->isChecked();
  s.RenameConfig = chB_RenameConfig->isChecked();
  s.SubDir = chB_SubDir->isChecked();
  s.Confirm = chB_Confirm->isChecked();
  s.NoWarning = chB_NoWarning->isChecked();
  s.PresetLastTab = chB_LastTab->isChecked();
  s.LastDir = chB_LastDirectory->isChecked();
  s.NewVerAtStart = chB_NewVerAtStart->isChecked();
  s.AppWindowSize = chB_SaveAppWindowSize->isChecked();
  s.AppWindowPos = chB_SaveAppWindowPos->isChecked();
  s.WriteFeaturesConfig = chB_WriteFeaturesConfig->isChecked();
  s.RenameFeaturesConfig = chB_RenameFeaturesConfig->isChecked();
  s.SpecialConfig = chB_SpecialConfig->isChecked();
  s.UndoRuns = sp_UndoRuns->value();
  s.UndoMaxMB = sp_UndoMaxMB->value();
  s.Trans = translationName_;
  s.FreeDBServer = cb_FreeDBServers->currentIndex();
  s.FreeDBEmail = FreeDBEmail();
  s.SpecialChar = SpecialCharReplacements();
  ::SavePreferences(*iniFile_, s);
  SaveOwnKeys();
  if (FileVerbChanged) RegisterMp3ShellVerb(chB_RightClickFile->isChecked());
  if (FolderVerbChanged) RegisterFolderShellVerb(chB_RightClickFolder->isChecked());
  Translator.LoadLanguageFile(TranslationFile());
}

void Tfrm_Preferences::SaveOwnKeys() {
  // The code page and the own FreeDB host follow the preferences group, flushed the same way.
  try {
    iniFile_->WriteString("Global", "TagCodePage", TagCodePage());
    iniFile_->WriteString("Global", "FreeDBServerHost", Trim(Text(ed_FreeDBOwnServer)));
  } catch (...) {
    iniFile_->UpdateFile();
    throw;
  }
  iniFile_->UpdateFile();
}

std::string Tfrm_Preferences::ReadLastPath() const {
  return ::ReadLastPath(*iniFile_);
}
