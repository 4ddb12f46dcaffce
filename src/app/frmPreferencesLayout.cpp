// The preferences window's controls, pages and captions.
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "app/clTrans.h"
#include "app/frmPairedCombo.h"
#include "app/frmPreferences.h"
#include "core/frmProcessing.h"

namespace {

constexpr int kClientWidth = 511;
constexpr int kClientHeight = 293;
constexpr int kTreeWidth = 153;
constexpr int kHeadingHeight = 25;
constexpr int kSpecialCharEditWidth = 28;
constexpr int kMaxUndoRuns = 1000;
constexpr int kMaxUndoMB = 100000;

// The nine characters that file names may not hold, in the order of ed_SpecialChar1..9.
constexpr const char* kSpecialCharLabels[9] = {"\\", "/", ":", "*", "?", "\"", "<", ">", "|"};

// The code pages offered for tag texts; a stored name outside the list is added to it.
constexpr const char* kTagCodePages[] = {"ISO-8859-1",   "windows-1250", "windows-1251",
                                         "windows-1252", "ISO-8859-2",   "ISO-8859-15",
                                         "windows-1257", "KOI8-R"};

QString Tr(const char* key, const char* section, const char* def) {
  return QString::fromStdString(Translator.Translate(key, section, def));
}

// A page is a scroll area, so a page whose controls do not fit scrolls instead of clipping.
QWidget* ScrollPage(QWidget* content) {
  auto* area = new QScrollArea;
  area->setFrameShape(QFrame::NoFrame);
  area->setWidgetResizable(true);
  area->setWidget(content);
  return area;
}

QVBoxLayout* PageLayout(QWidget* page) {
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(8, 8, 8, 8);
  layout->setSpacing(4);
  return layout;
}

QCheckBox* AddCheckBox(QVBoxLayout* layout, const char* name) {
  auto* box = new QCheckBox;
  box->setObjectName(name);
  layout->addWidget(box);
  return box;
}

QLabel* AddLabel(QVBoxLayout* layout, const char* name, bool wrap) {
  auto* label = new QLabel;
  label->setObjectName(name);
  label->setWordWrap(wrap);
  layout->addWidget(label);
  return label;
}

}  // namespace

void Tfrm_Preferences::BuildLayout() {
  setObjectName("frm_Preferences");
  // A tool window with a title and a close box only.
  setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowCloseButtonHint);
  setFixedSize(kClientWidth, kClientHeight);

  TreeView1 = new QTreeWidget;
  TreeView1->setObjectName("TreeView1");
  TreeView1->setFixedWidth(kTreeWidth);
  TreeView1->setHeaderHidden(true);
  TreeView1->setIndentation(12);  // the child nodes' captions fit the narrow tree
  // A caption longer than the tree scrolls instead of being cut short.
  TreeView1->setTextElideMode(Qt::ElideNone);
  TreeView1->header()->setStretchLastSection(false);
  TreeView1->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
  TreeView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
  TreeView1->setSelectionMode(QAbstractItemView::SingleSelection);
  // The selection stays visible when the tree loses the focus.
  QPalette treePalette = TreeView1->palette();
  for (const auto role : {QPalette::Highlight, QPalette::HighlightedText})
    treePalette.setColor(QPalette::Inactive, role, treePalette.color(QPalette::Active, role));
  TreeView1->setPalette(treePalette);

  lbl_Heading = new QLabel;
  lbl_Heading->setObjectName("lbl_Heading");
  lbl_Heading->setFixedHeight(kHeadingHeight);
  lbl_Heading->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  QFont headingFont = lbl_Heading->font();
  headingFont.setBold(true);
  headingFont.setPixelSize(15);
  lbl_Heading->setFont(headingFont);
  lbl_Heading->setAutoFillBackground(true);
  QPalette headingPalette = lbl_Heading->palette();
  headingPalette.setColor(QPalette::Window, QColor(0xA0, 0xA0, 0xA4));
  lbl_Heading->setPalette(headingPalette);

  // A stacked widget has no tabs: the tree alone selects the page.
  PageControl1 = new QStackedWidget;
  PageControl1->setObjectName("PageControl1");
  for (QWidget* page : {BuildTagHandlingPage(), BuildGlobalPage(), BuildTranslationPage(),
                        BuildBehaviorPage(), BuildRenamingGeneralPage(), BuildSpecialCharsPage(),
                        BuildShellIntegrationPage(), BuildFreeDBPage()})
    PageControl1->addWidget(ScrollPage(page));

  btn_Save = new QPushButton;
  btn_Save->setObjectName("btn_Save");
  btn_Save->setDefault(true);
  btn_Save->setAutoDefault(true);
  btn_Cancel = new QPushButton;
  btn_Cancel->setObjectName("btn_Cancel");
  btn_Cancel->setAutoDefault(false);

  auto* buttons = new QHBoxLayout;
  buttons->setContentsMargins(8, 4, 8, 8);
  buttons->addStretch();
  buttons->addWidget(btn_Save);
  buttons->addWidget(btn_Cancel);

  auto* right = new QVBoxLayout;
  right->setContentsMargins(0, 0, 0, 0);
  right->setSpacing(0);
  right->addWidget(lbl_Heading);
  right->addWidget(PageControl1, 1);
  right->addLayout(buttons);

  auto* main = new QHBoxLayout(this);
  main->setContentsMargins(0, 0, 0, 0);
  main->setSpacing(0);
  main->addWidget(TreeView1);
  main->addLayout(right, 1);
}

QWidget* Tfrm_Preferences::BuildTagHandlingPage() {
  auto* page = new QWidget;
  page->setObjectName("ts_TagHandling");
  auto* layout = PageLayout(page);
  chB_v1 = AddCheckBox(layout, "chB_v1");
  chB_v2 = AddCheckBox(layout, "chB_v2");
  layout->addSpacing(8);
  lbl_TagCodePage = AddLabel(layout, "lbl_TagCodePage", true);
  cb_TagCodePage = new QComboBox;
  cb_TagCodePage->setObjectName("cb_TagCodePage");
  for (const char* name : kTagCodePages) cb_TagCodePage->addItem(QString::fromLatin1(name));
  layout->addWidget(cb_TagCodePage, 0, Qt::AlignLeft);
  layout->addStretch();
  return page;
}

QWidget* Tfrm_Preferences::BuildGlobalPage() {
  auto* page = new QWidget;
  page->setObjectName("ts_Global");
  auto* layout = PageLayout(page);
  chB_SubDir = AddCheckBox(layout, "chB_SubDir");
  chB_Confirm = AddCheckBox(layout, "chB_Confirm");
  chB_NoWarning = AddCheckBox(layout, "chB_NoWarning");
  layout->addStretch();
  return page;
}

QWidget* Tfrm_Preferences::BuildTranslationPage() {
  auto* page = new QWidget;
  page->setObjectName("ts_Translation");
  auto* layout = PageLayout(page);
  lbl_TransFile = AddLabel(layout, "lbl_TransFile", false);
  cb_Trans = new TPairedComboBox;
  cb_Trans->setObjectName("cb_Trans");
  layout->addWidget(cb_Trans);
  lbl_TransText = AddLabel(layout, "lbl_TransText", true);
  lbl_TransText->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  layout->addStretch();
  return page;
}

QWidget* Tfrm_Preferences::BuildBehaviorPage() {
  auto* page = new QWidget;
  page->setObjectName("ts_Behavior");
  auto* layout = PageLayout(page);
  layout->setSpacing(2);
  chB_WriteConfig = AddCheckBox(layout, "chB_WriteConfig");
  chB_WriteFeaturesConfig = AddCheckBox(layout, "chB_WriteFeaturesConfig");
  chB_RenameConfig = AddCheckBox(layout, "chB_RenameConfig");
  chB_RenameFeaturesConfig = AddCheckBox(layout, "chB_RenameFeaturesConfig");
  chB_SpecialConfig = AddCheckBox(layout, "chB_SpecialConfig");
  chB_SaveAppWindowSize = AddCheckBox(layout, "chB_SaveAppWindowSize");
  chB_SaveAppWindowPos = AddCheckBox(layout, "chB_SaveAppWindowPos");
  chB_LastTab = AddCheckBox(layout, "chB_LastTab");
  chB_LastDirectory = AddCheckBox(layout, "chB_LastDirectory");
  chB_NewVerAtStart = AddCheckBox(layout, "chB_NewVerAtStart");
  layout->addSpacing(6);
  auto* undo = new QGridLayout;
  undo->setContentsMargins(0, 0, 0, 0);
  auto spin = [&](QLabel*& label, QSpinBox*& box, const char* labelName, const char* name, int min,
                  int max, int row) {
    label = new QLabel;
    label->setObjectName(labelName);
    box = new QSpinBox;
    box->setObjectName(name);
    box->setRange(min, max);
    label->setBuddy(box);
    undo->addWidget(label, row, 0);
    undo->addWidget(box, row, 1);
  };
  // 0 runs turns the journal off; a limit of 0 MB would keep no run at all.
  spin(lbl_UndoRuns, sp_UndoRuns, "lbl_UndoRuns", "sp_UndoRuns", 0, kMaxUndoRuns, 0);
  spin(lbl_UndoMaxMB, sp_UndoMaxMB, "lbl_UndoMaxMB", "sp_UndoMaxMB", 1, kMaxUndoMB, 1);
  undo->setColumnStretch(2, 1);
  layout->addLayout(undo);
  layout->addStretch();
  return page;
}

QWidget* Tfrm_Preferences::BuildRenamingGeneralPage() {
  auto* page = new QWidget;
  page->setObjectName("ts_RenamingGen");
  auto* layout = PageLayout(page);
  lbl_SelectSubmenu = AddLabel(layout, "lbl_SelectSubmenu", true);
  layout->addStretch();
  return page;
}

QWidget* Tfrm_Preferences::BuildSpecialCharsPage() {
  auto* page = new QWidget;
  page->setObjectName("ts_SpecialChars");
  auto* layout = PageLayout(page);
  lbl_SpecialCharsCaption = AddLabel(layout, "lbl_SpecialCharsCaption", true);
  auto* grid = new QGridLayout;
  grid->setHorizontalSpacing(8);
  grid->setVerticalSpacing(4);
  std::array<QLineEdit**, 9> edits = {&ed_SpecialChar1, &ed_SpecialChar2, &ed_SpecialChar3,
                                      &ed_SpecialChar4, &ed_SpecialChar5, &ed_SpecialChar6,
                                      &ed_SpecialChar7, &ed_SpecialChar8, &ed_SpecialChar9};
  for (int i = 0; i < 9; ++i) {
    // Left column: backslash to question mark; right column: the other four.
    const int row = i < 5 ? i : i - 5;
    const int column = i < 5 ? 0 : 3;
    auto* label = new QLabel(QString::fromLatin1(kSpecialCharLabels[i]));
    label->setObjectName(QString("lbl_SpecialChar%1").arg(i + 1));
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    auto* edit = new QLineEdit;
    edit->setObjectName(QString("ed_SpecialChar%1").arg(i + 1));
    edit->setFixedWidth(kSpecialCharEditWidth);
    edit->setAlignment(Qt::AlignCenter);
    label->setBuddy(edit);
    grid->addWidget(label, row, column, Qt::AlignRight);
    grid->addWidget(edit, row, column + 1, Qt::AlignLeft);
    *edits[static_cast<std::size_t>(i)] = edit;
  }
  grid->setColumnMinimumWidth(2, 40);
  grid->setColumnStretch(5, 1);
  layout->addLayout(grid);
  layout->addStretch();
  return page;
}

QWidget* Tfrm_Preferences::BuildShellIntegrationPage() {
  auto* page = new QWidget;
  page->setObjectName("ts_ShellIntegration");
  auto* layout = PageLayout(page);
  chB_RightClickFile = AddCheckBox(layout, "chB_RightClickFile");
  chB_RightClickFolder = AddCheckBox(layout, "chB_RightClickFolder");
  layout->addStretch();
  return page;
}

QWidget* Tfrm_Preferences::BuildFreeDBPage() {
  auto* page = new QWidget;
  page->setObjectName("ts_FreeDB");
  auto* layout = PageLayout(page);
  lbl_FreeDBServer = AddLabel(layout, "lbl_FreeDBServer", true);
  cb_FreeDBServers = new TPairedComboBox;
  cb_FreeDBServers->setObjectName("cb_FreeDBServers");
  for (const std::string& item : FreeDBServerItems())
    cb_FreeDBServers->addItem(QString::fromStdString(item));
  layout->addWidget(cb_FreeDBServers);
  layout->addSpacing(8);
  lbl_FreeDBOwnServer = AddLabel(layout, "lbl_FreeDBOwnServer", true);
  ed_FreeDBOwnServer = new QLineEdit;
  ed_FreeDBOwnServer->setObjectName("ed_FreeDBOwnServer");
  lbl_FreeDBOwnServer->setBuddy(ed_FreeDBOwnServer);
  layout->addWidget(ed_FreeDBOwnServer);
  layout->addSpacing(8);
  lbl_FreeDBEmail = AddLabel(layout, "lbl_FreeDBEmail", true);
  ed_FreeDBEmail = new QLineEdit;
  ed_FreeDBEmail->setObjectName("ed_FreeDBEmail");
  lbl_FreeDBEmail->setBuddy(ed_FreeDBEmail);
  layout->addWidget(ed_FreeDBEmail);
  layout->addStretch();
  return page;
}

void Tfrm_Preferences::ApplyPreferencesCaptions() {
  const QSignalBlocker blocker(TreeView1);
  TreeView1->clear();
  setWindowTitle(QString::fromStdString(
      WithoutMnemonic(Translator.Translate("Preferences", "Menu", "&Preferences..."))));
  btn_Save->setText(Tr("SaveButton", "Preferences", "Save"));
  btn_Cancel->setText(Tr("CancelButton", "Preferences", "Cancel"));

  QTreeWidgetItem* last = nullptr;
  auto top = [&](const QString& text) { last = new QTreeWidgetItem(TreeView1, QStringList{text}); };
  auto child = [&](const QString& text) { new QTreeWidgetItem(last, QStringList{text}); };

  top(Tr("TagHandlingTab", "Preferences", "Tag handling"));
  chB_v1->setText(Tr("ID3v1Tag", "General", "ID3 v1"));
  chB_v2->setText(Tr("ID3v2Tag", "General", "ID3 v2"));
  lbl_TagCodePage->setText(
      Tr("TagCodePage", "Preferences", "Code page of ID3v1 and 8-bit ID3v2 texts"));
  top(Tr("GlobalTab", "Preferences", "General settings"));
  chB_SubDir->setText(Tr("IncludeSubdirectories", "Preferences", "Include subdirectories"));
  chB_Confirm->setText(Tr("ConfirmEveryOperation", "Preferences", "Confirm every operation"));
  chB_NoWarning->setText(Tr("NoWarningAtError", "Preferences", "No error warnings"));
  child(Tr("TranslationTab", "Preferences", "Program language"));
  lbl_TransFile->setText(Tr("FileWTranslation", "Preferences", "Translation file"));
  top(Tr("BehaviorTab", "Preferences", "Behavior"));
  chB_WriteConfig->setText(
      Tr("SaveWritingTabConfig", "Preferences", "Save 'Writing tab' configuration"));
  chB_RenameConfig->setText(
      Tr("SaveRenamingTabConfig", "Preferences", "Save 'Renaming tab' configuration"));
  chB_LastTab->setText(Tr("RememberLastTab", "Preferences", "Remember last active tab"));
  chB_LastDirectory->setText(
      Tr("RememberLastDirectory", "Preferences", "Remember last used directory"));
  chB_NewVerAtStart->setText(
      Tr("CheckForNewVerAtStart", "Preferences", "Check for new version on startup"));
  chB_SaveAppWindowSize->setText(Tr("SaveAppWindowSize", "Preferences", "Save main window size"));
  chB_SaveAppWindowPos->setText(
      Tr("SaveAppWindowPosition", "Preferences", "Save main window position"));
  chB_RenameFeaturesConfig->setText(
      Tr("SaveRenamingFeaturesConfig", "Preferences", "Save 'Renaming features' configuration"));
  chB_WriteFeaturesConfig->setText(
      Tr("SaveWritingFeaturesConfig", "Preferences", "Save 'Writing features' configuration"));
  chB_SpecialConfig->setText(
      Tr("SaveSpecialTabConfig", "Preferences", "Save 'Special tab' configuration"));
  lbl_UndoRuns->setText(Tr("UndoRuns", "Preferences", "Runs kept for undo"));
  lbl_UndoMaxMB->setText(Tr("UndoMaxMB", "Preferences", "Undo storage limit (MB)"));
  top(Tr("RenamingGeneralTab", "Preferences", "Renaming general"));
  lbl_SelectSubmenu->setText(Tr("SelectSubmenu", "Preferences", "Please select the submenu."));
  child(Tr("SpecialCharsTab", "Preferences", "Special chars fixing"));
  lbl_SpecialCharsCaption->setText(Tr("SpecialCharsCaption", "Preferences",
                                      "Select char which will be used for replacing special "
                                      "chars."));
  top(Tr("ShellIntegrationTab", "Preferences", "Shell integration"));
  chB_RightClickFile->setText(Tr("RightClickFile", "Preferences", "... to *.mp3"));
  chB_RightClickFolder->setText(Tr("RightClickFolder", "Preferences", "... to folder"));
  top(Tr("FreeDBTab", "Preferences", "FreeDB"));
  lbl_FreeDBServer->setText(
      Tr("FreeDBServer", "Preferences",
         "Select the FreeDB server that's closest to you (or select random)"));
  lbl_FreeDBOwnServer->setText(
      Tr("FreeDBOwnServer", "Preferences", "Or type the host name of another server:"));
  lbl_FreeDBEmail->setText(
      Tr("FreeDBEmail", "Preferences", "Your e-mail address, which the server asks of its users:"));
  TreeView1->expandAll();
}
