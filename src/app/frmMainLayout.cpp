// The main window's controls: the folder tree, the three tabs, the menus and the commands.
// Captions come later, from ApplyMainWindowCaptions.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QDir>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>
#include <QValidator>

#include "app/frmMain.h"
#include "app/frmPairedCombo.h"

namespace {

constexpr int kTreeWidth = 133;
constexpr int kTabsWidth = 472;
constexpr int kNarrowEditWidth = 56;
constexpr int kFeatureColumnWidth = 172;

// Digits of a number up to 65535, also when pasted: a larger number would be stored as no
// track, clearing the track of every file.
class TTrackValidator : public QValidator {
 public:
  using QValidator::QValidator;
  State validate(QString& input, int&) const override {
    for (QChar c : input)
      if (c < u'0' || c > u'9') return Invalid;
    bool ok = true;
    const qulonglong number = input.isEmpty() ? 0 : input.toULongLong(&ok);
    return ok && number <= 65535 ? Acceptable : Invalid;
  }
};

template <class T>
T* Named(T* object, const char* name) {
  object->setObjectName(QString::fromLatin1(name));
  return object;
}

// A page whose content scrolls when the desktop's font makes it taller than the page, so
// no control is ever cut off.
QWidget* Scrolled(QWidget* content, const char* name) {
  auto* area = Named(new QScrollArea, name);
  area->setFrameShape(QFrame::NoFrame);
  area->setWidgetResizable(true);
  area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  area->setWidget(content);
  return area;
}

QToolButton* ArrowButton(const char* name, Qt::ArrowType arrow) {
  auto* button = Named(new QToolButton, name);
  button->setArrowType(arrow);
  button->setFocusPolicy(Qt::NoFocus);
  return button;
}

QComboBox* FormulaCombo(const char* name, const QStringList& items) {
  auto* combo = Named(new QComboBox, name);
  MakeTypedTextCombo(*combo);
  combo->addItems(items);
  combo->setMinimumContentsLength(12);
  combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  return combo;
}

QHBoxLayout* Row(std::initializer_list<QWidget*> widgets, int indent = 0) {
  auto* row = new QHBoxLayout;
  row->setContentsMargins(indent, 0, 0, 0);
  for (QWidget* w : widgets) row->addWidget(w);
  return row;
}

QGroupBox* ButtonColumn(const char* name, std::initializer_list<QPushButton*> buttons) {
  auto* group = Named(new QGroupBox, name);
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(2, 2, 2, 2);
  for (QPushButton* b : buttons) column->addWidget(b);
  column->addStretch();
  auto* outer = new QVBoxLayout(group);
  outer->setContentsMargins(4, 4, 4, 4);
  outer->addWidget(Scrolled(content, "sb_Column"));
  return group;
}

}  // namespace

TUpDown::TUpDown(QWidget* parent) : QWidget(parent) {
  UpButton = ArrowButton("UpButton", Qt::UpArrow);
  DownButton = ArrowButton("DownButton", Qt::DownArrow);
  for (QToolButton* b : {UpButton, DownButton}) b->setFixedSize(16, 11);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(UpButton);
  column->addWidget(DownButton);
  connect(UpButton, &QToolButton::clicked, this, [this] { Step(1); });
  connect(DownButton, &QToolButton::clicked, this, [this] { Step(-1); });
}

void TUpDown::Step(int delta) {
  if (OnStep) {
    OnStep(delta);
  } else {
    SetPosition(position_ + delta);
  }
}

void TUpDown::SetPosition(int position) {
  position_ = std::clamp(position, Min, Max);
  if (associate_ != nullptr) associate_->setText(QString::number(position_));
}

void TUpDown::SetAssociate(QLineEdit* edit) {
  associate_ = edit;
  SetPosition(position_);
}

void Voru_ZaduzidErez::BuildActions() {
  auto action = [this](const char* name) { return Named(new QAction(this), name); };
  a_Preferences = action("a_Preferences");
  a_Preferences->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_P));
  a_BackupSettings = action("a_BackupSettings");
  a_NewVer = action("a_NewVer");
  a_Help = action("a_Help");
  a_Help->setShortcut(QKeySequence(Qt::Key_F1));
  a_UserForum = action("a_UserForum");
  a_HomePage = action("a_HomePage");
  a_About = action("a_About");
  a_UndoLastRun = action("a_UndoLastRun");
  // The tag-version state; shown only as the preferences' two check boxes.
  a_ID3v1 = action("a_ID3v1");
  a_ID3v2 = action("a_ID3v2");
  a_ID3v1->setCheckable(true);
  a_ID3v2->setCheckable(true);
  // Shortcuts work while the menus are closed only for actions of the window.
  addActions({a_Preferences, a_Help});
}

void Voru_ZaduzidErez::BuildMenus() {
  ActionMainMenuBar1 = Named(menuBar(), "ActionMainMenuBar1");
  mnu_Tools = Named(ActionMainMenuBar1->addMenu(QString()), "mnu_Tools");
  mnu_Tools->addAction(a_Preferences);
  mnu_Tools->addAction(a_BackupSettings);
  mnu_Tools->addSeparator();
  mnu_Tools->addAction(a_UndoLastRun);
  ActionMainMenuBar1->addAction(a_NewVer);
  mnu_Help = Named(ActionMainMenuBar1->addMenu(QString()), "mnu_Help");
  mnu_Help->addAction(a_Help);
  mnu_Help->addAction(a_NewVer);
  mnu_Help->addSeparator();
  mnu_Help->addAction(a_UserForum);
  mnu_Help->addAction(a_HomePage);
  mnu_Help->addSeparator();
  mnu_Help->addAction(a_About);
  BuildPopupMenus();
  BuildPlaceholderMenu();
}

void Voru_ZaduzidErez::BuildPopupMenus() {
  auto menu = [this](const char* name) { return Named(new QMenu(this), name); };
  pm_GoWrite = menu("pm_GoWrite");
  mi_TitleFromFileWriting = Named(pm_GoWrite->addAction(QString()), "mi_TitleFromFileWriting");
  mi_TrackFromFileOrderWriting =
      Named(pm_GoWrite->addAction(QString()), "mi_TrackFromFileOrderWriting");
  pm_FreeDB = menu("pm_FreeDB");
  mi_FreeDBLocalFile = Named(pm_FreeDB->addAction(QString()), "mi_FreeDBLocalFile");
  pm_TagSynchronizing = menu("pm_TagSynchronizing");
  mi_2to1 = Named(pm_TagSynchronizing->addAction(QString()), "mi_2to1");
  mi_1to2 = Named(pm_TagSynchronizing->addAction(QString()), "mi_1to2");
  pm_GoRename = menu("pm_GoRename");
  mi_AllowCreatingDirectoriesInFormula =
      Named(pm_GoRename->addAction(QString()), "mi_AllowCreatingDirectoriesInFormula");
  pm_CharacterSubts = menu("pm_CharacterSubts");
  mi_SpaceToUnderlineRenamingFea =
      Named(pm_CharacterSubts->addAction(QString()), "mi_SpaceToUnderlineRenamingFea");
  mi_UnderlineToSpaceRenamingFea =
      Named(pm_CharacterSubts->addAction(QString()), "mi_UnderlineToSpaceRenamingFea");
  mi_CharSubstSelect = Named(pm_CharacterSubts->addAction(QString()), "mi_CharSubstSelect");
  pm_GeneratePlaylist = menu("pm_GeneratePlaylist");
  mi_GenerateM3U_TrackOrder =
      Named(pm_GeneratePlaylist->addAction(QString()), "mi_GenerateM3U_TrackOrder");
  mi_GenerateM3U_TitleOrder =
      Named(pm_GeneratePlaylist->addAction(QString()), "mi_GenerateM3U_TitleOrder");
  mi_GenerateM3U_AlbumTitleOrder =
      Named(pm_GeneratePlaylist->addAction(QString()), "mi_GenerateM3U_AlbumTitleOrder");
  mi_GenerateM3U_DiscTrackOrder =
      Named(pm_GeneratePlaylist->addAction(QString()), "mi_GenerateM3U_DiscTrackOrder");
  mi_GenerateM3U_AlphabeticalOrder =
      Named(pm_GeneratePlaylist->addAction(QString()), "mi_GenerateM3U_AlphabeticalOrder");
}

void Voru_ZaduzidErez::BuildPlaceholderMenu() {
  pm_UDsRenaming = Named(new QMenu(this), "pm_UDsRenaming");
  static const char* const kPlaceholders[] = {
      "%Artist",  "%Album",      "%Title",       "%Track", "%DiscNumber",  "%Year",    "%Genre",
      "%Comment", "%Composer",   "%Copyright",   "%Link",  "%Language",    "%Encoder", "%BitRate",
      "%Length",  "%SampleRate", "%ChannelMode", "%Layer", "%OriginalName"};
  for (const char* placeholder : kPlaceholders) {
    QAction* item = pm_UDsRenaming->addAction(QString());
    item->setData(QString::fromLatin1(placeholder));
    connect(item, &QAction::triggered, this,
            [this, item] { OnPlaceholderChosen(item->data().toString()); });
  }
}

void Voru_ZaduzidErez::BuildFolderTree() {
  ShellModel = Named(new QFileSystemModel(this), "ShellModel");
  ShellModel->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::Drives);
  ShellModel->setReadOnly(true);
  ShellModel->setRootPath(QStringLiteral("/"));
  Shell1 = Named(new QTreeView, "Shell1");
  Shell1->setModel(ShellModel);
  for (int column = 1; column < ShellModel->columnCount(); ++column) Shell1->hideColumn(column);
  Shell1->setHeaderHidden(true);
  Shell1->setIndentation(12);
  // Deep names scroll sideways rather than being cut off in the narrow tree.
  Shell1->header()->setStretchLastSection(false);
  Shell1->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
  Shell1->setEditTriggers(QAbstractItemView::NoEditTriggers);
  Shell1->setMinimumWidth(kTreeWidth);
  FollowLoadedFolders();
  Shell1->expand(ShellModel->index(QStringLiteral("/")));
  // Open the branches down to the home folder and the home folder itself.
  QModelIndex home = ShellModel->index(QDir::homePath());
  Shell1->expand(home);
  for (QModelIndex i = home.parent(); i.isValid(); i = i.parent()) Shell1->expand(i);
}

void Voru_ZaduzidErez::FollowLoadedFolders() {
  // Folders are read in the background; rows appearing above the selected folder would push
  // it out of view, so it is scrolled back into view once its branch has them.
  auto follow = [this](const QModelIndex& parent) {
    const QModelIndex current = Shell1->currentIndex();
    for (QModelIndex i = current.parent(); i.isValid(); i = i.parent()) {
      if (i == parent || !parent.isValid()) {
        QMetaObject::invokeMethod(
            this, [this] { Shell1->scrollTo(Shell1->currentIndex()); }, Qt::QueuedConnection);
        return;
      }
    }
  };
  connect(ShellModel, &QAbstractItemModel::rowsInserted, this,
          [follow](const QModelIndex& parent) { follow(parent); });
  connect(ShellModel, &QAbstractItemModel::layoutChanged, this, [follow] { follow({}); });
}

QWidget* Voru_ZaduzidErez::BuildTagGroup() {
  gb_ID3Tag = Named(new QGroupBox, "gb_ID3Tag");
  auto* grid = new QGridLayout(gb_ID3Tag);
  grid->setVerticalSpacing(2);
  grid->setContentsMargins(6, 4, 6, 6);
  struct TTagRowLayout {
    QCheckBox** check;
    QLineEdit** edit;
    const char* checkName;
    const char* editName;
    bool narrow;
  };
  const TTagRowLayout rows[] = {
      {&chB_Artist, &ed_Artist, "chB_Artist", "ed_Artist", false},
      {&chB_Album, &ed_Album, "chB_Album", "ed_Album", false},
      {&chB_Title, &ed_Title, "chB_Title", "ed_Title", false},
      {&chB_Track, &ed_Track, "chB_Track", "ed_Track", true},
      {&chB_DiscNumber, &ed_DiscNumber, "chB_DiscNumber", "ed_DiscNumber", true},
      {&chB_Year, &ed_Year, "chB_Year", "ed_Year", true},
      {&chB_Genre, &ed_Genre, "chB_Genre", "ed_Genre", false},
      {&chB_Comment, &ed_Comment, "chB_Comment", "ed_Comment", false},
      {&chB_Composer, &ed_Composer, "chB_Composer", "ed_Composer", false},
      {&chB_Copyright, &ed_Copyright, "chB_Copyright", "ed_Copyright", false},
      {&chB_Link, &ed_Link, "chB_Link", "ed_Link", false},
      {&chB_Language, &ed_Language, "chB_Language", "ed_Language", false},
      {&chB_Encoder, &ed_Encoder, "chB_Encoder", "ed_Encoder", false},
  };
  int r = 0;
  for (const TTagRowLayout& layout : rows) {
    auto* check = Named(new QCheckBox, layout.checkName);
    check->setLayoutDirection(Qt::RightToLeft);  // caption at the left of the box
    check->setChecked(true);
    auto* edit = Named(new QLineEdit, layout.editName);
    if (layout.narrow) edit->setFixedWidth(kNarrowEditWidth);
    // The box fills its column, so the boxes line up at its right edge whatever the
    // length of their captions.
    grid->addWidget(check, r, 0);
    grid->addWidget(edit, r, 1, layout.narrow ? Qt::AlignLeft : Qt::Alignment());
    *layout.check = check;
    *layout.edit = edit;
    ++r;
  }
  ed_Track->installEventFilter(this);
  ed_Track->setValidator(new TTrackValidator(ed_Track));
  btn_GoWrite = Named(new QPushButton, "btn_GoWrite");
  btn_GoWrite->setDefault(true);
  btn_GoWrite->setContextMenuPolicy(Qt::CustomContextMenu);
  ud_GoWrite = ArrowButton("ud_GoWrite", Qt::RightArrow);
  auto* go = Row({btn_GoWrite, ud_GoWrite});
  go->setSpacing(0);
  go->addStretch();
  grid->addLayout(go, r, 0, 1, 2);
  grid->setColumnStretch(1, 1);
  return gb_ID3Tag;
}

QWidget* Voru_ZaduzidErez::BuildWritingFeatures() {
  auto button = [](const char* name) { return Named(new QPushButton, name); };
  btn_RemoveDiakWritingFea = button("btn_RemoveDiakWritingFea");
  btn_FreeDBWritingFea = button("btn_FreeDBWritingFea");
  btn_FreeDBWritingFea->setContextMenuPolicy(Qt::CustomContextMenu);
  btn_TagFromFileNameWritingFea = button("btn_TagFromFileNameWritingFea");
  btn_TagSynchronizingFea = button("btn_TagSynchronizingFea");
  btn_CharacterSubstWritingFea = button("btn_CharacterSubstWritingFea");
  btn_RemoveTagWritingFea = button("btn_RemoveTagWritingFea");
  gb_WritingFeatures =
      ButtonColumn("gb_WritingFeatures", {btn_RemoveDiakWritingFea, btn_FreeDBWritingFea,
                                          btn_TagFromFileNameWritingFea, btn_TagSynchronizingFea,
                                          btn_CharacterSubstWritingFea, btn_RemoveTagWritingFea});
  gb_WritingFeatures->setFixedWidth(kFeatureColumnWidth);
  return gb_WritingFeatures;
}

QWidget* Voru_ZaduzidErez::BuildWritingTab() {
  auto* content = new QWidget;
  auto* row = new QHBoxLayout(content);
  row->setContentsMargins(4, 4, 4, 4);
  row->addWidget(BuildTagGroup(), 1);
  row->addWidget(BuildWritingFeatures(), 0);
  ts_write = Named(new QWidget, "ts_write");
  auto* page = new QVBoxLayout(ts_write);
  page->setContentsMargins(0, 0, 0, 0);
  page->addWidget(Scrolled(content, "sb_Writing"));
  return ts_write;
}

void Voru_ZaduzidErez::CreateFileSetupControls() {
  lbl_RenamingFormula = Named(new QLabel, "lbl_RenamingFormula");
  ed_RenamingFormula =
      FormulaCombo("ed_RenamingFormula", {QStringLiteral("%Artist - (%Track) - %Title"),
                                          QStringLiteral("%Track - %Artist - %Title"),
                                          QStringLiteral("%Track - %Title")});
  ud_RenamingFormula = ArrowButton("ud_RenamingFormula", Qt::RightArrow);
  chB_FolderRename = Named(new QCheckBox, "chB_FolderRename");
  ed_FolderFormula = FormulaCombo("ed_FolderFormula", {QStringLiteral("%Artist - %Album (%Year)"),
                                                       QStringLiteral("%Year - %Album (%Artist)"),
                                                       QStringLiteral("%Album - %Artist")});
  ud_FolderFormula = ArrowButton("ud_FolderFormula", Qt::RightArrow);
  chB_IgnoreBlankFields = Named(new QCheckBox, "chB_IgnoreBlankFields");
  chB_TrimLeftPaddingZerosInTrack = Named(new QCheckBox, "chB_TrimLeftPaddingZerosInTrack");
  ed_PaddingZerosCount4FixedLength = Named(new QLineEdit, "ed_PaddingZerosCount4FixedLength");
  ed_PaddingZerosCount4FixedLength->setReadOnly(true);
  ed_PaddingZerosCount4FixedLength->setFixedWidth(28);
  ed_PaddingZerosCount4FixedLength->installEventFilter(this);
  ud_PaddingZerosCount4FixedLength = Named(new TUpDown, "ud_PaddingZerosCount4FixedLength");
  ud_PaddingZerosCount4FixedLength->SetAssociate(ed_PaddingZerosCount4FixedLength);
  lbl_PaddingZerosCount4FixedLength = Named(new QLabel, "lbl_PaddingZerosCount4FixedLength");
  chB_Overwrite = Named(new QCheckBox, "chB_Overwrite");
  chB_Overwrite_SameAudioLength = Named(new QCheckBox, "chB_Overwrite_SameAudioLength");
  btn_GoRename = Named(new QPushButton, "btn_GoRename");
  btn_GoRename->setDefault(true);
  btn_GoRename->setContextMenuPolicy(Qt::CustomContextMenu);
  ud_GoRename = ArrowButton("ud_GoRename", Qt::RightArrow);
}

QWidget* Voru_ZaduzidErez::BuildFileSetup() {
  CreateFileSetupControls();
  gb_FileSetup = Named(new QGroupBox, "gb_FileSetup");
  auto* column = new QVBoxLayout(gb_FileSetup);
  column->setSpacing(3);
  column->setContentsMargins(6, 4, 6, 6);
  column->addWidget(lbl_RenamingFormula);
  column->addLayout(Row({ed_RenamingFormula, ud_RenamingFormula}));
  column->addWidget(chB_FolderRename);
  column->addLayout(Row({ed_FolderFormula, ud_FolderFormula}));
  column->addWidget(chB_IgnoreBlankFields);
  column->addWidget(chB_TrimLeftPaddingZerosInTrack);
  auto* padding = Row({ed_PaddingZerosCount4FixedLength, ud_PaddingZerosCount4FixedLength,
                       lbl_PaddingZerosCount4FixedLength},
                      18);
  padding->setSpacing(2);
  padding->addStretch();
  column->addLayout(padding);
  column->addWidget(chB_Overwrite);
  column->addLayout(Row({chB_Overwrite_SameAudioLength}, 18));
  column->addStretch();
  auto* go = Row({btn_GoRename, ud_GoRename});
  go->setSpacing(0);
  go->addStretch();
  column->addLayout(go);
  return gb_FileSetup;
}

QWidget* Voru_ZaduzidErez::BuildRenamingFeatures() {
  auto button = [](const char* name) { return Named(new QPushButton, name); };
  btn_RemoveDiakRenamingFea = button("btn_RemoveDiakRenamingFea");
  btn_CharacterSubtsRenamingFea = button("btn_CharacterSubtsRenamingFea");
  btn_CapitalizeFirstLetterRenamingFea = button("btn_CapitalizeFirstLetterRenamingFea");
  gb_RenamingFeatures =
      ButtonColumn("gb_RenamingFeatures", {btn_RemoveDiakRenamingFea, btn_CharacterSubtsRenamingFea,
                                           btn_CapitalizeFirstLetterRenamingFea});
  return gb_RenamingFeatures;
}

QWidget* Voru_ZaduzidErez::BuildRenamingTab() {
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(4, 4, 4, 4);
  column->addWidget(BuildFileSetup(), 1);
  QWidget* features = BuildRenamingFeatures();
  // Three buttons without their scroll bar; the page scrolls as a whole when it must.
  features->setMinimumHeight(features->sizeHint().height());
  column->addWidget(features, 0);
  ts_rename = Named(new QWidget, "ts_rename");
  auto* page = new QVBoxLayout(ts_rename);
  page->setContentsMargins(0, 0, 0, 0);
  page->addWidget(Scrolled(content, "sb_Renaming"));
  return ts_rename;
}

QWidget* Voru_ZaduzidErez::BuildSpecialTab() {
  gb_SpecialFunctions = Named(new QGroupBox, "gb_SpecialFunctions");
  btn_UnfilledFiles = Named(new QPushButton, "btn_UnfilledFiles");
  btn_GenerateM3UPlaylist = Named(new QPushButton, "btn_GenerateM3UPlaylist");
  chB_GenerateM3UPlaylist_FullPath = Named(new QCheckBox, "chB_GenerateM3UPlaylist_FullPath");
  chB_GenerateM3UPlaylist_Simple = Named(new QCheckBox, "chB_GenerateM3UPlaylist_Simple");
  auto* grid = new QGridLayout(gb_SpecialFunctions);
  grid->addWidget(btn_UnfilledFiles, 0, 0);
  grid->addWidget(btn_GenerateM3UPlaylist, 1, 0, Qt::AlignTop);
  auto* options = new QVBoxLayout;
  options->setSpacing(2);
  options->addWidget(chB_GenerateM3UPlaylist_FullPath);
  options->addWidget(chB_GenerateM3UPlaylist_Simple);
  grid->addLayout(options, 1, 1);
  grid->setColumnStretch(2, 1);
  grid->setRowStretch(2, 1);
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(4, 4, 4, 4);
  column->addWidget(gb_SpecialFunctions);
  ts_special = Named(new QWidget, "ts_special");
  auto* page = new QVBoxLayout(ts_special);
  page->setContentsMargins(0, 0, 0, 0);
  page->addWidget(Scrolled(content, "sb_Special"));
  return ts_special;
}

void Voru_ZaduzidErez::ConnectEnablingRules() {
  for (const TTagRow& row : TagRows()) {
    QLineEdit* edit = row.edit;
    connect(row.check, &QCheckBox::toggled, edit, &QWidget::setEnabled);
  }
  connect(chB_FolderRename, &QCheckBox::toggled, this, [this](bool on) {
    ed_FolderFormula->setEnabled(on);
    ud_FolderFormula->setEnabled(on);
  });
  connect(chB_Overwrite, &QCheckBox::toggled, chB_Overwrite_SameAudioLength, &QWidget::setEnabled);
  connect(chB_TrimLeftPaddingZerosInTrack, &QCheckBox::toggled, this, [this](bool on) {
    ud_PaddingZerosCount4FixedLength->setEnabled(on);
    ed_PaddingZerosCount4FixedLength->setEnabled(on);
    lbl_PaddingZerosCount4FixedLength->setEnabled(on);
  });
  connect(chB_GenerateM3UPlaylist_Simple, &QCheckBox::toggled, mi_GenerateM3U_AlphabeticalOrder,
          &QAction::setEnabled);
}

void Voru_ZaduzidErez::ApplyEnablingRules() {
  for (const TTagRow& row : TagRows()) row.edit->setEnabled(row.check->isChecked());
  ed_FolderFormula->setEnabled(chB_FolderRename->isChecked());
  ud_FolderFormula->setEnabled(chB_FolderRename->isChecked());
  chB_Overwrite_SameAudioLength->setEnabled(chB_Overwrite->isChecked());
  const bool trim = chB_TrimLeftPaddingZerosInTrack->isChecked();
  ud_PaddingZerosCount4FixedLength->setEnabled(trim);
  ed_PaddingZerosCount4FixedLength->setEnabled(trim);
  lbl_PaddingZerosCount4FixedLength->setEnabled(trim);
  mi_GenerateM3U_AlphabeticalOrder->setEnabled(chB_GenerateM3UPlaylist_Simple->isChecked());
}

namespace {

// A popup menu opened by a button appears at the mouse.
void Popup(QMenu* menu) {
  menu->popup(QCursor::pos());
}

}  // namespace

void Voru_ZaduzidErez::ConnectCommands() {
  ConnectWritingCommands();
  ConnectRenamingCommands();
  ConnectOtherCommands();
  ConnectSpecialCommands();
  BuildPreviewMenus();
}

void Voru_ZaduzidErez::ConnectWritingCommands() {
  connect(btn_GoWrite, &QPushButton::clicked, this, [this] { btn_GoWriteClick(); });
  connect(btn_GoWrite, &QWidget::customContextMenuRequested, this, [this] { Popup(pm_GoWrite); });
  connect(ud_GoWrite, &QToolButton::clicked, this, [this] { Popup(pm_GoWrite); });
  connect(mi_TitleFromFileWriting, &QAction::triggered, this,
          [this] { mi_TitleFromFileWritingClick(); });
  connect(mi_TrackFromFileOrderWriting, &QAction::triggered, this,
          [this] { mi_TrackFromFileOrderWritingClick(); });
  connect(btn_RemoveDiakWritingFea, &QPushButton::clicked, this,
          [this] { btn_RemoveDiakWritingFeaClick(); });
  connect(btn_FreeDBWritingFea, &QWidget::customContextMenuRequested, this,
          [this] { Popup(pm_FreeDB); });
  connect(btn_FreeDBWritingFea, &QPushButton::clicked, this,
          [this] { btn_FreeDBWritingFeaClick(); });
  connect(mi_FreeDBLocalFile, &QAction::triggered, this, [this] { mi_FreeDBLocalFileClick(); });
  connect(btn_TagFromFileNameWritingFea, &QPushButton::clicked, this,
          [this] { btn_TagFromFileNameWritingFeaClick(); });
  connect(btn_TagSynchronizingFea, &QPushButton::clicked, this,
          [this] { Popup(pm_TagSynchronizing); });
  connect(mi_2to1, &QAction::triggered, this, [this] { TagSynchronizingClick(true); });
  connect(mi_1to2, &QAction::triggered, this, [this] { TagSynchronizingClick(false); });
  connect(btn_CharacterSubstWritingFea, &QPushButton::clicked, this,
          [this] { btn_CharacterSubstWritingFeaClick(); });
  connect(btn_RemoveTagWritingFea, &QPushButton::clicked, this,
          [this] { btn_RemoveTagWritingFeaClick(); });
}

void Voru_ZaduzidErez::ConnectRenamingCommands() {
  connect(btn_GoRename, &QPushButton::clicked, this, [this] { btn_GoRenameClick(); });
  connect(btn_GoRename, &QWidget::customContextMenuRequested, this, [this] { Popup(pm_GoRename); });
  connect(ud_GoRename, &QToolButton::clicked, this, [this] { Popup(pm_GoRename); });
  connect(mi_AllowCreatingDirectoriesInFormula, &QAction::triggered, this,
          [this] { mi_AllowCreatingDirectoriesInFormulaClick(); });
  connect(ud_RenamingFormula, &QToolButton::clicked, this, [this] { ShowPlaceholderMenu(1); });
  connect(ud_FolderFormula, &QToolButton::clicked, this, [this] { ShowPlaceholderMenu(2); });
  ud_PaddingZerosCount4FixedLength->OnStep = [this](int delta) { StepPadding(delta); };
  connect(btn_RemoveDiakRenamingFea, &QPushButton::clicked, this,
          [this] { btn_RemoveDiakRenamingFeaClick(); });
  connect(btn_CharacterSubtsRenamingFea, &QPushButton::clicked, this,
          [this] { Popup(pm_CharacterSubts); });
  connect(mi_SpaceToUnderlineRenamingFea, &QAction::triggered, this,
          [this] { CharacterSubtsRenamingClick(" ", "_"); });
  connect(mi_UnderlineToSpaceRenamingFea, &QAction::triggered, this,
          [this] { CharacterSubtsRenamingClick("_", " "); });
  connect(mi_CharSubstSelect, &QAction::triggered, this, [this] { mi_CharSubstSelectClick(); });
  connect(btn_CapitalizeFirstLetterRenamingFea, &QPushButton::clicked, this,
          [this] { btn_CapitalizeFirstLetterRenamingFeaClick(); });
}

void Voru_ZaduzidErez::ConnectOtherCommands() {
  connect(btn_GenerateM3UPlaylist, &QPushButton::clicked, this,
          [this] { Popup(pm_GeneratePlaylist); });
  connect(a_Preferences, &QAction::triggered, this, [this] { a_PreferencesExecute(); });
  connect(a_BackupSettings, &QAction::triggered, this, [this] { a_BackupSettingsExecute(); });
  connect(a_Help, &QAction::triggered, this, [this] { a_HelpExecute(); });
  connect(a_UserForum, &QAction::triggered, this, [this] { a_UserForumExecute(); });
  connect(a_HomePage, &QAction::triggered, this, [this] { a_HomePageExecute(); });
  connect(a_About, &QAction::triggered, this, [this] { a_AboutExecute(); });
  connect(a_NewVer, &QAction::triggered, this, [this] { a_NewVerExecute(); });
  connect(a_UndoLastRun, &QAction::triggered, this, [this] { a_UndoLastRunExecute(); });
  connect(mnu_Tools, &QMenu::aboutToShow, this, [this] { UpdateUndoAction(); });
}
