#include "writing/frmTagFromFilename.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QShowEvent>
#include <QVBoxLayout>
#include <array>

#include "app/clIniFile.h"
#include "app/clSettings.h"
#include "app/clTrans.h"
#include "app/frmMain.h"
#include "app/frmPairedCombo.h"
#include "app/frmPreferences.h"
#include "core/CodePage.h"
#include "core/FileUtils.h"
#include "core/RegExpr.h"
#include "core/frmProcessing.h"
#include "core/functions.h"
#include "writing/TagFields.h"
#include "writing/thTagFromFilename.h"

namespace {

constexpr int kTrackItem = 3;  // the chooser's fourth item
constexpr int kRowHeight = 21;
constexpr int kMinWidth = 480;

QString Tr(const char* section, const char* key, const char* def) {
  return QString::fromStdString(Translator.Translate(key, section, def));
}

struct TChooserItem {
  const char* key;
  const char* def;
  int field;
};

// The chooser's items in list order; Disc # comes after Track although its number is 12.
constexpr std::array<TChooserItem, kTagFieldCount> kChooserItems{{
    {"Artist", "Artist", tfArtist},
    {"Album", "Album", tfAlbum},
    {"Title", "Title", tfTitle},
    {"Track", "Track", tfTrack},
    {"DiscNumber", "Disc #", tfDiscNumber},
    {"Year", "Year", tfYear},
    {"Genre", "Genre", tfGenre},
    {"Comment", "Comment", tfComment},
    {"Composer", "Composer", tfComposer},
    {"Copyright", "Copyright", tfCopyright},
    {"Link", "Link", tfLink},
    {"Language", "Language", tfLanguage},
    {"Encoder", "Encoder", tfEncoder},
}};

}  // namespace

Tfrm_TagFromFilename::Tfrm_TagFromFilename(IOperationHost& host, TWindowHandle owner,
                                           Tfrm_Preferences& preferences, std::string directory,
                                           bool subDir, QWidget* parent)
    : QDialog(parent),
      Directory(std::move(directory)),
      SubDir(subDir),
      host_(host),
      owner_(owner),
      preferences_(preferences),
      RegExpr(std::make_unique<TRegExpr>()) {
  setObjectName(QStringLiteral("frm_TagFromFilename"));
  BuildLayout();
  ApplyCaptions();
  if (preferences_.chB_WriteFeaturesConfig->isChecked()) LoadSettings();
  ShowSampleFile();

  connect(ed_Expression, &QComboBox::editTextChanged, this, [this] { RefreshMatches(); });
  connect(ed_Expression, &QComboBox::textActivated, this, [this] { RefreshMatches(); });
  connect(chB_WithoutExt, &QCheckBox::toggled, this, [this] { RefreshMatches(); });
  connect(chB_FullPath, &QCheckBox::toggled, this, [this] { chB_FullPathClick(); });
  connect(btn_Go, &QPushButton::clicked, this, [this] { btn_GoClick(); });
  connect(btn_Thanks, &QPushButton::clicked, this, [this] { btn_ThanksClick(); });
  connect(lbl_NeedHelpWithRE, &QLabel::linkActivated, this, [this] { lbl_NeedHelpWithREClick(); });
  // A stored expression shows its rows at once, so Continue works without retyping it.
  RefreshMatches();
}

Tfrm_TagFromFilename::~Tfrm_TagFromFilename() {
  // The children outlive this object's members; a combo box that emits while it is taken
  // down (a focused editable one does) must not reach RefreshMatches any more.
  for (QObject* child : findChildren<QObject*>()) disconnect(child, nullptr, this, nullptr);
}

void Tfrm_TagFromFilename::BuildLayout() {
  // The heading and the description on a white band across the top.
  auto* band = new QFrame;
  band->setAutoFillBackground(true);
  band->setBackgroundRole(QPalette::Base);
  band->setFrameShape(QFrame::StyledPanel);
  lbl_Heading = new QLabel;
  QFont bold = lbl_Heading->font();
  bold.setBold(true);
  bold.setPointSizeF(bold.pointSizeF() * 1.2);
  lbl_Heading->setFont(bold);
  lbl_WhiteDescription = new QLabel;
  lbl_WhiteDescription->setWordWrap(true);
  auto* text = new QVBoxLayout(band);
  text->addWidget(lbl_Heading);
  text->addWidget(lbl_WhiteDescription);

  auto* column = new QVBoxLayout(this);
  column->addWidget(band);
  column->addWidget(BuildSetupGroup());
  column->addWidget(BuildMatchesGroup(), 1);
  column->addLayout(BuildBottomRow());
  setMinimumWidth(kMinWidth);
  resize(kMinWidth, 480);
}

void Tfrm_TagFromFilename::FitHeight() {
  QLayout* column = layout();
  column->activate();
  const int needed = column->hasHeightForWidth() ? column->totalHeightForWidth(width())
                                                 : column->totalMinimumSize().height();
  setMinimumHeight(needed);
  if (height() < needed) resize(width(), needed);
}

void Tfrm_TagFromFilename::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  FitHeight();
}

void Tfrm_TagFromFilename::resizeEvent(QResizeEvent* e) {
  QDialog::resizeEvent(e);
  // Narrower means more lines; only a change of width can change what is needed.
  if (e->size().width() != e->oldSize().width()) FitHeight();
}

QWidget* Tfrm_TagFromFilename::BuildSetupGroup() {
  gb_FileSetup = new QGroupBox;
  lbl_REFormula = new QLabel;
  ed_Expression = new QComboBox;
  ed_Expression->setObjectName(QStringLiteral("ed_Expression"));
  MakeTypedTextCombo(*ed_Expression);
  ed_Expression->addItems({QStringLiteral("(.*) - \\((.*)\\) - (.*)"),
                           QStringLiteral("(..) - (.*) - (.*)"), QStringLiteral("(..) - (.*)")});
  ed_Expression->setEditText(QString());
  lbl_ExpressionError = new QLabel;
  lbl_ExpressionError->setObjectName(QStringLiteral("lbl_ExpressionError"));
  lbl_ExpressionError->setWordWrap(true);
  lbl_ExpressionError->setTextFormat(Qt::PlainText);
  lbl_ExpressionError->setForegroundRole(QPalette::Link);
  lbl_ExpressionError->hide();
  chB_WithoutExt = new QCheckBox;
  chB_WithoutExt->setObjectName(QStringLiteral("chB_WithoutExt"));
  chB_WithoutExt->setChecked(true);
  chB_FullPath = new QCheckBox;
  chB_FullPath->setObjectName(QStringLiteral("chB_FullPath"));
  lbl_RandomFile = new QLabel;
  lbl_File = new QLabel;
  lbl_File->setObjectName(QStringLiteral("lbl_File"));
  lbl_File->setTextInteractionFlags(Qt::TextSelectableByMouse);
  auto* setup = new QGridLayout(gb_FileSetup);
  setup->addWidget(lbl_REFormula, 0, 0, 1, 2);
  setup->addWidget(ed_Expression, 1, 0, 1, 2);
  setup->addWidget(lbl_ExpressionError, 2, 0, 1, 2);
  setup->addWidget(chB_WithoutExt, 3, 0);
  setup->addWidget(chB_FullPath, 3, 1);
  setup->addWidget(lbl_RandomFile, 4, 0, 1, 2);
  setup->addWidget(lbl_File, 5, 0, 1, 2);
  return gb_FileSetup;
}

QWidget* Tfrm_TagFromFilename::BuildMatchesGroup() {
  gb_Matches = new QGroupBox;
  sb_MatchesSelection = new QScrollArea;
  sb_MatchesSelection->setObjectName(QStringLiteral("sb_MatchesSelection"));
  sb_MatchesSelection->setWidgetResizable(true);
  sb_MatchesSelection->setMinimumHeight(6 * (kRowHeight + 4));
  rows_ = new QWidget;
  auto* grid = new QGridLayout(rows_);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setVerticalSpacing(2);
  grid->setAlignment(Qt::AlignTop);
  sb_MatchesSelection->setWidget(rows_);
  auto* matches = new QVBoxLayout(gb_Matches);
  matches->addWidget(sb_MatchesSelection);
  return gb_Matches;
}

QLayout* Tfrm_TagFromFilename::BuildBottomRow() {
  btn_Go = new QPushButton;
  btn_Go->setObjectName(QStringLiteral("btn_Go"));
  btn_Go->setEnabled(false);
  btn_Thanks = new QPushButton;
  btn_Thanks->setObjectName(QStringLiteral("btn_Thanks"));
  lbl_NeedHelpWithRE = new QLabel;
  lbl_NeedHelpWithRE->setObjectName(QStringLiteral("lbl_NeedHelpWithRE"));
  lbl_NeedHelpWithRE->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
  // Enter in the expression box refreshes the rows; it must not start the run.
  for (QPushButton* b : {btn_Go, btn_Thanks}) b->setAutoDefault(false);
  auto* bottom = new QHBoxLayout;
  bottom->addWidget(btn_Thanks);
  bottom->addWidget(lbl_NeedHelpWithRE);
  bottom->addStretch();
  bottom->addWidget(btn_Go);
  return bottom;
}

void Tfrm_TagFromFilename::ApplyCaptions() {
  const QString title = Tr("Writing", "TagFromFileNameFea", "Tag from filename...");
  setWindowTitle(title);
  lbl_Heading->setText(title);
  lbl_WhiteDescription->setText(Tr("TagFromFilename", "WhiteDescription",
                                   "Input Regular Expression to match some parts in the "
                                   "filename. Then select what ID3 tag field will be filled "
                                   "with which filename part."));
  lbl_RandomFile->setText(Tr("TagFromFilename", "RandomFileCaption", "Random file:"));
  gb_Matches->setTitle(Tr("TagFromFilename", "MatchesCaption", "Matches and tag fields"));
  gb_FileSetup->setTitle(Tr("TagFromFilename", "FileSetupCaption", "RE setup"));
  btn_Go->setText(Tr("TagFromFilename", "ContinueButton", "Continue"));
  lbl_REFormula->setText(Tr("TagFromFilename", "REFormula", "Regular Expression formula"));
  chB_WithoutExt->setText(Tr("TagFromFilename", "ExcludeExtension", "Exclude extension"));
  chB_FullPath->setText(Tr("TagFromFilename", "UseFullPath", "Use full path"));
  lbl_NeedHelpWithRE->setText(
      QStringLiteral("<a href=\"#\">%1</a>")
          .arg(Tr("TagFromFilename", "NeedHelpWithRE", "Need help with expression?")
                   .toHtmlEscaped()));
  btn_Thanks->setText(Tr("TagFromFilename", "ThanksButton", "Thanks"));
}

void Tfrm_TagFromFilename::LoadSettings() {
  TTagFromFilenameSettings s;
  LoadTagFromFilenameSettings(preferences_.IniFile(), s);
  chB_WithoutExt->setChecked(s.ExcludeExt);
  chB_FullPath->setChecked(s.FullPath);
  ed_Expression->setEditText(QString::fromStdString(s.LastUsedRE));
}

void Tfrm_TagFromFilename::SaveSettings() {
  TTagFromFilenameSettings s;
  s.ExcludeExt = chB_WithoutExt->isChecked();
  s.FullPath = chB_FullPath->isChecked();
  s.LastUsedRE = ed_Expression->currentText().toStdString();
  SaveTagFromFilenameSettings(preferences_.IniFile(), s);
}

std::string Tfrm_TagFromFilename::GetSampleFile() const {
  const std::string first = FindFirstFileWithExtension(Directory, SubDir, ".mp3");
  if (first.empty()) return {};
  return chB_FullPath->isChecked() ? first : ExtractFileName(first);
}

void Tfrm_TagFromFilename::ShowSampleFile() {
  SampleFile = GetSampleFile();
  lbl_File->setText(QString::fromStdString(
      Tth_TagFromFilename::SubjectText(SampleFile, true, false, SampleCodePage())));
}

TCodePage Tfrm_TagFromFilename::SampleCodePage() const {
  return TCodePage(preferences_.TagCodePage());
}

void Tfrm_TagFromFilename::chB_FullPathClick() {
  ShowSampleFile();
  RefreshMatches();
}

void Tfrm_TagFromFilename::RefreshMatches() {
  btn_Go->setEnabled(false);
  ClearMatchRows();
  const std::string expression = ed_Expression->currentText().toStdString();
  if (!CompileExpression(expression)) return;
  // The sample is already the name or the path, whichever the worker will match, and it is
  // read as text the way the worker reads each name.
  const std::string subject = Tth_TagFromFilename::SubjectText(
      SampleFile, true, chB_WithoutExt->isChecked(), SampleCodePage());
  if (!RegExpr->Exec(subject) || RegExpr->HighestGroup() <= 0) return;
  BuildMatchRows(RegExpr->HighestGroup());
  btn_Go->setEnabled(true);
}

bool Tfrm_TagFromFilename::CompileExpression(const std::string& expression) {
  const bool compiled = !expression.empty() && RegExpr->Compile(expression);
  // An empty box is no mistake; anything else that does not compile says why.
  const bool failed = !expression.empty() && !compiled;
  lbl_ExpressionError->setVisible(failed);
  lbl_ExpressionError->setText(
      failed ? QString::fromStdString(
                   FormatText(Translator.Translate("ExpressionError", "TagFromFilename",
                                                   "The expression does not compile: %s"),
                              {RegExpr->CompileFailure()}))
             : QString());
  // The group does not ask a wrapped label for its height; it gets the lines it needs.
  lbl_ExpressionError->setMinimumHeight(
      failed ? lbl_ExpressionError->heightForWidth(ed_Expression->width()) : 0);
  if (isVisible()) FitHeight();
  return compiled;
}

QLineEdit* Tfrm_TagFromFilename::MatchEdit(int n) const {
  return rows_->findChild<QLineEdit*>(QStringLiteral("MatchEdit%1").arg(n));
}

QComboBox* Tfrm_TagFromFilename::KamCB(int n) const {
  return rows_->findChild<QComboBox*>(QStringLiteral("KamCB%1").arg(n));
}

void Tfrm_TagFromFilename::ClearMatchRows() {
  for (int n = 0; QLineEdit* edit = MatchEdit(n); ++n) delete edit;
  for (int n = 0; QComboBox* chooser = KamCB(n); ++n) delete chooser;
  rowCount_ = 0;
}

void Tfrm_TagFromFilename::BuildMatchRows(int count) {
  auto* grid = static_cast<QGridLayout*>(rows_->layout());
  for (int n = 0; n < count; ++n) {
    auto* edit = new QLineEdit(QString::fromStdString(RegExpr->Match(n + 1)), rows_);
    edit->setObjectName(QStringLiteral("MatchEdit%1").arg(n));
    edit->setReadOnly(true);
    auto* chooser = new TPairedComboBox(rows_);
    chooser->setObjectName(QStringLiteral("KamCB%1").arg(n));
    for (const TChooserItem& item : kChooserItems) {
      chooser->addItem(QString::fromStdString(Translator.Translate(item.key, "General", item.def) +
                                              std::string(PairSeparator) +
                                              std::to_string(item.field)));
    }
    chooser->setCurrentIndex(0);
    connect(chooser, &QComboBox::currentIndexChanged, this,
            [this, chooser] { MatchFieldChange(chooser); });
    grid->addWidget(edit, n, 0);
    grid->addWidget(chooser, n, 1);
  }
  grid->setColumnStretch(0, 1);
  grid->setColumnStretch(1, 1);
  rowCount_ = count;
}

void Tfrm_TagFromFilename::MatchFieldChange(QComboBox* chooser) {
  if (chooser->currentIndex() != kTrackItem) return;
  const QString number = chooser->objectName().mid(QStringLiteral("KamCB").size());
  QLineEdit* edit = rows_->findChild<QLineEdit*>(QStringLiteral("MatchEdit") + number);
  if (edit == nullptr || !ParseTrackNumber(edit->text().toStdString())) {
    chooser->setCurrentIndex(0);
  }
}

std::vector<int> Tfrm_TagFromFilename::FieldMap() const {
  std::vector<int> map;
  for (int n = 0; n < rowCount_; ++n) {
    const std::string value = GetPairedComboValue(*KamCB(n));
    map.push_back(value.empty() ? tfArtist : std::stoi(value));
  }
  return map;
}

void Tfrm_TagFromFilename::btn_GoClick() {
  if (rowCount_ == 0) return;
  // The inputs are read before the dialog goes away.
  const std::vector<int> fieldMap = FieldMap();
  const std::string expression = ed_Expression->currentText().toStdString();
  const bool excludeExtension = chB_WithoutExt->isChecked();
  const bool useFullPath = chB_FullPath->isChecked();
  accept();
  const Tfrm_Preferences& p = preferences_;
  auto start = [&host = host_, owner = owner_, directory = Directory, &p, expression, fieldMap,
                excludeExtension, useFullPath] {
    StartWorker<Tth_TagFromFilename>(host, owner, directory, p.chB_SubDir->isChecked(),
                                     static_cast<std::uint8_t>(p.GetTagVersions()),
                                     p.chB_Confirm->isChecked(), p.chB_NoWarning->isChecked(),
                                     expression, fieldMap, excludeExtension, useFullPath,
                                     p.TagCodePage());
  };
  if (StartHook) {
    StartHook(start);
  } else {
    start();
  }
}

void Tfrm_TagFromFilename::done(int result) {
  if (!closing_ && preferences_.chB_WriteFeaturesConfig->isChecked()) {
    closing_ = true;
    try {
      SaveSettings();
    } catch (const EIniFileError& error) {
      ShowError(error.what());
    }
  }
  QDialog::done(result);
}

void Tfrm_TagFromFilename::btn_ThanksClick() {
  ShowInfoBox(Translator.Translate("ThanksTitle", "TagFromFilename",
                                   "Thanks for the regular expression engine"),
              Translator.Translate("ThanksText", "TagFromFilename",
                                   "Regular expressions are matched by PCRE2, the Perl-compatible "
                                   "regular expression library written by Philip Hazel and its "
                                   "contributors at the University of Cambridge."));
}

void Tfrm_TagFromFilename::lbl_NeedHelpWithREClick() {
  OpenWebAddress(UserForumAddress());
}
