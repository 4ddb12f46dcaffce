#include "app/frmMain.h"

#include <sys/stat.h>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QCursor>
#include <QDesktopServices>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileSystemModel>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeView>
#include <QUrl>

#include <algorithm>
#include <functional>

#include "Version.h"
#include "app/clIniFile.h"
#include "app/clTrans.h"
#include "app/frmPreferences.h"
#include "app/thVersionThread.h"
#include "core/FileUtils.h"
#include "core/frmOperationHost.h"
#include "core/frmProcessing.h"

namespace {

constexpr int kWidth = 624;
constexpr int kHeight = 482;
constexpr int kRenamingTab = 1;

std::string ProgramFolder() {
  return QCoreApplication::applicationDirPath().toStdString();
}

// The version without its last number: 1.2.3.4 shows as 1.2.3.
std::string ShortVersion(const std::string& version) {
  return version.size() >= 2 ? version.substr(0, version.size() - 2) : std::string();
}

std::string CleanFolderPath(const std::string& path) {
  return QDir::cleanPath(QString::fromStdString(path)).toStdString();
}

}  // namespace

int StepPaddingCount(int current, int delta) {
  const int next = std::clamp(current + delta, 0, 6);
  if (next != 1) return next;
  return delta > 0 ? 2 : 0;
}

std::string HelpFilePath() {
  const std::string beside = ProgramFolder() + "/help/index.html";
  if (FileExists(beside)) return beside;
  return ProgramFolder() + "/../share/roriroz/help/index.html";
}

std::string HomePageAddress() {
  return "https://roriroz.example.org/";
}

std::string UserForumAddress() {
  return "https://roriroz.example.org/forum/";
}

void OpenWebAddress(const std::string& address) {
  QDesktopServices::openUrl(QUrl(QString::fromStdString(address)));
}

Voru_ZaduzidErez::Voru_ZaduzidErez(IOperationHost& host, const std::vector<std::string>& arguments,
                                   const std::string& languagesFolder, QWidget* parent)
    : QMainWindow(parent), host_(host) {
  setObjectName(QStringLiteral("vad_UdevireVezi"));
  // A relative argument means the folder the program was started from.
  startDirectory_ = QDir::currentPath().toStdString();

  BuildLayout();
  BuildStatusBar();
  WatchFolderSelection();
  SetBuiltInState();
  ConnectEnablingRules();
  ApplyEnablingRules();
  ConnectCommands();

  // The start-up sequence.
  frm_Preferences = new Tfrm_Preferences(this);
  frm_Preferences->hide();
  if (!languagesFolder.empty()) frm_Preferences->SetLanguagesFolder(languagesFolder);
  frm_Preferences->BindTagVersionActions(a_ID3v1, a_ID3v2);
  QDir::setCurrent(QCoreApplication::applicationDirPath());
  VersionText = RORIROZ_VERSION;
  const QString title = QString::fromStdString("Roriroz " + ShortVersion(VersionText));
  setWindowTitle(title);
  LoadMainWindowSettings();
  if (frm_Preferences->chB_NewVerAtStart->isChecked()) StartVersionCheck(false);
  LoadLanguage();
  ApplyCommandLine(arguments);
  UpdateUndoAction();
  setAcceptDrops(true);
}

void Voru_ZaduzidErez::BuildLayout() {
  BuildActions();
  BuildMenus();
  BuildFolderTree();
  PageControl1 = new QTabWidget;
  PageControl1->setObjectName(QStringLiteral("PageControl1"));
  PageControl1->addTab(BuildWritingTab(), QString());
  PageControl1->addTab(BuildRenamingTab(), QString());
  PageControl1->addTab(BuildSpecialTab(), QString());
  PageControl1->setFixedWidth(472);
  auto* central = new QWidget;
  auto* row = new QHBoxLayout(central);
  row->setContentsMargins(6, 4, 6, 6);
  row->setSpacing(7);
  row->addWidget(Shell1, 1);
  row->addWidget(PageControl1, 0);
  setCentralWidget(central);
  setMinimumWidth(kWidth);
  setMinimumHeight(kHeight);
  setMaximumHeight(kHeight);
  resize(kWidth, kHeight);
}

// What the window shows where no stored setting is applied.
void Voru_ZaduzidErez::SetBuiltInState() {
  ed_RenamingFormula->setEditText(QStringLiteral("%Artist - (%Track) - %Title"));
  chB_FolderRename->setChecked(true);
  ed_FolderFormula->setEditText(QStringLiteral("%Artist - %Album (%Year)"));
  chB_IgnoreBlankFields->setChecked(true);
  chB_TrimLeftPaddingZerosInTrack->setChecked(true);
  ud_PaddingZerosCount4FixedLength->SetPosition(1);
  chB_Overwrite_SameAudioLength->setChecked(true);
}

Voru_ZaduzidErez::~Voru_ZaduzidErez() {
  // A check still waiting for its server is abandoned: closing must not wait for it.
  AbandonRunningVersionChecks();
  Translator.SetApplyMainWindowCaptions(nullptr);
  // Children are taken down after this object's members; none may call back into it then.
  for (QObject* child : findChildren<QObject*>()) disconnect(child, nullptr, this, nullptr);
}

void Voru_ZaduzidErez::LoadLanguage() {
  Translator.SetApplyMainWindowCaptions([this] { ApplyMainWindowCaptions(); });
  try {
    Translator.LoadLanguageFile(frm_Preferences->TranslationFile());
  } catch (const ELanguageFileError& error) {
    // The file's texts that were read stay out; start-up goes on with the texts it has.
    ShowError(error.what());
  }
  ApplyMainWindowCaptions();
}

void Voru_ZaduzidErez::ApplyCommandLine(const std::vector<std::string>& arguments) {
  if (!arguments.empty()) {
    const std::string& argument = arguments.front();
    const std::string path =
        !argument.empty() && argument.front() == '/' ? argument : startDirectory_ + "/" + argument;
    std::string folder;
    if (DirectoryExists(path)) {
      folder = path;
    } else if (FileExists(path)) {
      folder = ExtractFileDir(path);
    } else {
      return;  // neither a folder nor a file: ignored
    }
    // The tree names folders by QString: a name that is no UTF-8 would come back as another
    // path, and a run there would act on a folder the user did not give.
    const QByteArray bytes = QByteArray::fromStdString(folder);
    if (QFile::encodeName(QFile::decodeName(bytes)) != bytes) {
      ShowFolderArgumentError(
          argument, Translator.Translate("FolderNameNotUtf8", "General",
                                         "its name is not valid UTF-8, which the window cannot "
                                         "show; roriroz-cli works on it"));
      return;
    }
    BrowseTo(folder);
    return;
  }
  if (frm_Preferences->chB_LastDirectory->isChecked()) {
    const std::string last = ReadLastPath(frm_Preferences->IniFile());
    if (DirectoryExists(last)) BrowseTo(last);
  }
}

void Voru_ZaduzidErez::ShowFolderArgumentError(const std::string& argument,
                                               const std::string& cause) {
  ShowError(FormatText(Translator.Translate("FolderReadingError", "General",
                                            "Could not read the folder %s ."),
                       {argument}) +
            " (" + cause + ")");
}

// --- Folder tree --------------------------------------------------------------------------

std::string Voru_ZaduzidErez::SelectedPath() const {
  // The selected folder, not merely the current row: a view makes its first row ("/")
  // current when it takes the focus, and a run there would cover the whole disk.
  for (const QModelIndex& i : Shell1->selectionModel()->selectedIndexes()) {
    if (i.column() == 0) return ShellModel->filePath(i).toStdString();
  }
  return {};
}

void Voru_ZaduzidErez::BrowseTo(const std::string& path) {
  if (path.empty() || !DirectoryExists(path)) return;
  const QModelIndex target = ShellModel->index(QString::fromStdString(CleanFolderPath(path)));
  if (!target.isValid()) return;
  Shell1->collapseAll();
  for (QModelIndex i = target.parent(); i.isValid(); i = i.parent()) Shell1->expand(i);
  Shell1->selectionModel()->setCurrentIndex(target, QItemSelectionModel::ClearAndSelect);
  Shell1->scrollTo(target);
}

void Voru_ZaduzidErez::RefreshTree() {
  QStringList open;
  std::function<void(const QModelIndex&)> collect = [&](const QModelIndex& parent) {
    for (int r = 0; r < ShellModel->rowCount(parent); ++r) {
      const QModelIndex child = ShellModel->index(r, 0, parent);
      if (!Shell1->isExpanded(child)) continue;
      open << ShellModel->filePath(child);
      collect(child);
    }
  };
  collect(QModelIndex());
  const std::string current = SelectedPath();

  // A new model reads the folders afresh; the old one may lag behind a rename.
  QFileSystemModel* old = ShellModel;
  QItemSelectionModel* oldSelection = Shell1->selectionModel();
  ShellModel = new QFileSystemModel(this);
  ShellModel->setObjectName(QStringLiteral("ShellModel"));
  ShellModel->setFilter(old->filter());
  ShellModel->setReadOnly(true);
  ShellModel->setRootPath(QStringLiteral("/"));
  Shell1->setModel(ShellModel);
  FollowLoadedFolders();
  WatchFolderSelection();
  for (int column = 1; column < ShellModel->columnCount(); ++column) Shell1->hideColumn(column);
  delete oldSelection;
  old->deleteLater();
  for (const QString& path : open) {
    const QModelIndex i = ShellModel->index(path);
    if (i.isValid()) Shell1->expand(i);
  }
  if (DirectoryExists(current)) {
    Shell1->selectionModel()->setCurrentIndex(ShellModel->index(QString::fromStdString(current)),
                                              QItemSelectionModel::ClearAndSelect);
  }
}

void Voru_ZaduzidErez::OnFolderRenamed(const std::string& path) {
  RefreshTree();
  BrowseTo(path);
}

// --- Values for the workers ---------------------------------------------------------------

std::array<Voru_ZaduzidErez::TTagRow, kTagFieldCount> Voru_ZaduzidErez::TagRows() const {
  return {{{tfArtist, chB_Artist, ed_Artist},
           {tfAlbum, chB_Album, ed_Album},
           {tfTitle, chB_Title, ed_Title},
           {tfTrack, chB_Track, ed_Track},
           {tfYear, chB_Year, ed_Year},
           {tfGenre, chB_Genre, ed_Genre},
           {tfComment, chB_Comment, ed_Comment},
           {tfComposer, chB_Composer, ed_Composer},
           {tfCopyright, chB_Copyright, ed_Copyright},
           {tfLink, chB_Link, ed_Link},
           {tfLanguage, chB_Language, ed_Language},
           {tfEncoder, chB_Encoder, ed_Encoder},
           {tfDiscNumber, chB_DiscNumber, ed_DiscNumber}}};
}

std::uint8_t Voru_ZaduzidErez::GetTagVersions() const {
  return static_cast<std::uint8_t>(frm_Preferences->GetTagVersions());
}

TagFieldMask Voru_ZaduzidErez::GetTagFieldMask() const {
  TagFieldMask mask = 0;
  for (const TTagRow& row : TagRows()) {
    if (row.check->isChecked()) mask = static_cast<TagFieldMask>(mask | TagFieldBit(row.field));
  }
  return mask;
}

TagFieldValues Voru_ZaduzidErez::GetTagFieldValues() const {
  TagFieldValues values;
  for (const TTagRow& row : TagRows()) {
    if (row.check->isChecked()) values[row.field] = row.edit->text().toStdString();
  }
  return values;
}

// --- Events -------------------------------------------------------------------------------

bool Voru_ZaduzidErez::event(QEvent* e) {
  if (e->type() == TRzMessageEvent::TypeOf(WM_FOLDER_RENAMED)) {
    const auto* m = static_cast<TRzMessageEvent*>(e);
    if (m->LParam() != 0) OnFolderRenamed(*reinterpret_cast<const std::string*>(m->LParam()));
    return true;
  }
  return QMainWindow::event(e);
}

void Voru_ZaduzidErez::closeEvent(QCloseEvent* e) {
  // While an operation runs its progress window exists; closing now would lose the run.
  // A version check loses nothing: it is abandoned when the window goes.
  for (Tfrm_Processing* progress :
       findChildren<Tfrm_Processing*>(QStringLiteral("frm_Processing"))) {
    if (progress->isVisible() && !IsVersionCheckWindow(HandleOf(progress))) {
      e->ignore();
      return;
    }
  }
  setAcceptDrops(false);
  AbandonRunningVersionChecks();
  try {
    SaveMainWindowSettings();
  } catch (const EIniFileError& error) {
    // Reported, and the window still closes: the user must be able to quit.
    ShowError(error.what());
  }
  e->accept();
}

void Voru_ZaduzidErez::keyPressEvent(QKeyEvent* e) {
  // Enter not taken by the focused control starts the visible tab's default command; on a
  // focused push button it presses that button, as the desktop's dialogs do.
  if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
    if (auto* button = qobject_cast<QPushButton*>(focusWidget()); button && button->isEnabled()) {
      button->click();
      return;
    }
    if (PageControl1->currentWidget() == ts_write) {
      btn_GoWrite->click();
      return;
    }
    if (PageControl1->currentWidget() == ts_rename) {
      btn_GoRename->click();
      return;
    }
  }
  QMainWindow::keyPressEvent(e);
}

void Voru_ZaduzidErez::dragEnterEvent(QDragEnterEvent* e) {
  const QMimeData* data = e->mimeData();
  if (data->hasUrls() && !data->urls().isEmpty() && data->urls().first().isLocalFile()) {
    e->acceptProposedAction();
  }
}

void Voru_ZaduzidErez::dropEvent(QDropEvent* e) {
  const QList<QUrl> urls = e->mimeData()->urls();
  if (urls.isEmpty() || !urls.first().isLocalFile()) return;
  ApplyDroppedPath(urls.first().toLocalFile().toStdString());
  e->acceptProposedAction();
}

void Voru_ZaduzidErez::ApplyDroppedPath(const std::string& path) {
  if (DirectoryExists(path)) {
    BrowseTo(path);
  } else {
    BrowseTo(ExtractFileDir(CleanFolderPath(path)));
  }
}

bool Voru_ZaduzidErez::eventFilter(QObject* watched, QEvent* e) {
  if (e->type() != QEvent::KeyPress) return QMainWindow::eventFilter(watched, e);
  auto* key = static_cast<QKeyEvent*>(e);
  if (watched == ed_Track) {
    // Only digits are typed into Track. Keys that type nothing (Tab, Enter, Delete,
    // backspace, the arrows) and shortcuts keep their meaning.
    const QString text = key->text();
    if (key->modifiers() & Qt::ControlModifier) return false;
    return std::any_of(text.begin(), text.end(),
                       [](QChar c) { return c.isPrint() && !(c >= '0' && c <= '9'); });
  }
  if (watched == ed_PaddingZerosCount4FixedLength &&
      ud_PaddingZerosCount4FixedLength->isEnabled()) {
    if (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down) {
      StepPadding(key->key() == Qt::Key_Up ? 1 : -1);
      return true;
    }
  }
  return QMainWindow::eventFilter(watched, e);
}

void Voru_ZaduzidErez::StepPadding(int delta) {
  TUpDown* ud = ud_PaddingZerosCount4FixedLength;
  ud->SetPosition(StepPaddingCount(ud->Position(), delta));
}

// --- Placeholders -------------------------------------------------------------------------

void Voru_ZaduzidErez::ShowPlaceholderMenu(int target) {
  placeholderTarget_ = target;
  pm_UDsRenaming->popup(QCursor::pos());
}

void Voru_ZaduzidErez::OnPlaceholderChosen(const QString& placeholder) {
  InsertAtComboCaret(placeholderTarget_ == 2 ? ed_FolderFormula : ed_RenamingFormula, placeholder);
}

void Voru_ZaduzidErez::InsertAtComboCaret(QComboBox* combo, const QString& text) {
  QLineEdit* edit = combo->lineEdit();
  if (edit == nullptr) return;
  const QString old = edit->text();
  int start = edit->cursorPosition();
  int length = 0;
  if (edit->hasSelectedText()) {
    start = edit->selectionStart();
    length = static_cast<int>(edit->selectedText().size());
  }
  combo->setFocus();
  edit->setText(old.left(start) + text + old.mid(start + length));
  edit->setCursorPosition(start + static_cast<int>(text.size()));
}
