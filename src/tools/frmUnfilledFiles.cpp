#include "tools/frmUnfilledFiles.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QRadioButton>
#include <QStyledItemDelegate>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>

#include "app/clIniFile.h"
#include "app/clSettings.h"
#include "app/clTrans.h"
#include "app/frmPreferences.h"
#include "core/FileUtils.h"
#include "core/frmOperationHost.h"
#include "core/frmProcessing.h"
#include "tools/thUnfilledFiles_Loading.h"

namespace {

constexpr int kPathRole = Qt::UserRole;  // the full path behind a shown "./..." line

// Rows tall enough for the accents of capitals ("Ř", "Ü"), which rise above the font's
// ascent: the style's row keeps only the font's height, and the text sits centred in it.
class TTallRowDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    const QFontMetrics fm(option.font);
    const int above = -fm.tightBoundingRect(QStringLiteral("ŘÜÅÉ")).top() - fm.ascent();
    size.setHeight(std::max(size.height(), fm.height() + 2 * std::max(0, above) + 4));
    return size;
  }
};

QString Tr(const char* section, const char* key, const char* def) {
  return QString::fromStdString(Translator.Translate(key, section, def));
}

struct TFieldCaption {
  const char* key;
  const char* def;
};

TFieldCaption CaptionOf(int field) {
  static constexpr TFieldCaption kCaptions[kTagFieldCount] = {
      {"Artist", "Artist"},    {"Album", "Album"},       {"Title", "Title"},
      {"Track", "Track"},      {"Year", "Year"},         {"Genre", "Genre"},
      {"Comment", "Comment"},  {"Composer", "Composer"}, {"Copyright", "Copyright"},
      {"Link", "Link"},        {"Language", "Language"}, {"Encoder", "Encoder"},
      {"DiscNumber", "Disc #"}};
  return kCaptions[field];
}

QCheckBox* Box(const char* name) {
  auto* box = new QCheckBox;
  box->setObjectName(QString::fromLatin1(name));
  return box;
}

}  // namespace

Tfrm_UnfilledFiles::Tfrm_UnfilledFiles(IOperationHost& host, Tfrm_Preferences& preferences,
                                       std::string directory, bool subDir, bool noWarning,
                                       QWidget* parent)
    : QDialog(parent),
      Directory(std::move(directory)),
      SubDir(subDir),
      NoWarning(noWarning),
      preferences_(preferences),
      Files(std::make_shared<TUnfilledFilesList>()) {
  setObjectName(QStringLiteral("frm_UnfilledFiles"));
  BuildLayout();
  ConnectBoxes();
  // The loader's end notice shows the full result; this window may be gone by then.
  QPointer<Tfrm_UnfilledFiles> self(this);
  StartWorker<Tth_UnfilledFiles_Loading>(host, HandleOf(this), Directory, SubDir, NoWarning, Files,
                                         preferences_.TagCodePage(), [self] {
                                           if (self) self->ApplyFilter();
                                         });
  ApplyCaptions();
  if (preferences_.chB_WriteFeaturesConfig->isChecked()) LoadSettings();
}

Tfrm_UnfilledFiles::~Tfrm_UnfilledFiles() {
  for (QObject* child : findChildren<QObject*>()) disconnect(child, nullptr, this, nullptr);
}

void Tfrm_UnfilledFiles::BuildLayout() {
  lv_Files = new QTreeWidget;
  lv_Files->setObjectName(QStringLiteral("lv_Files"));
  lv_Files->setColumnCount(1);
  lv_Files->setRootIsDecorated(false);
  lv_Files->setSelectionBehavior(QAbstractItemView::SelectRows);
  lv_Files->setEditTriggers(QAbstractItemView::NoEditTriggers);
  lv_Files->setUniformRowHeights(true);
  lv_Files->setItemDelegate(new TTallRowDelegate(lv_Files));
  auto* right = new QVBoxLayout;
  right->addWidget(BuildFieldGroup());
  right->addWidget(BuildJoinGroup());
  right->addStretch();
  auto* body = new QHBoxLayout;
  body->addWidget(lv_Files, 1);
  body->addLayout(right);
  auto* column = new QVBoxLayout(this);
  column->addWidget(BuildHeader());
  column->addLayout(body, 1);
  resize(720, 520);
}

// The heading and the description on a white band across the top.
QWidget* Tfrm_UnfilledFiles::BuildHeader() {
  auto* band = new QFrame;
  band->setObjectName(QStringLiteral("pnl_Header"));
  band->setAutoFillBackground(true);
  QPalette white = band->palette();
  white.setColor(QPalette::Window, Qt::white);
  white.setColor(QPalette::WindowText, Qt::black);
  band->setPalette(white);
  band->setFrameShape(QFrame::StyledPanel);
  lbl_Heading = new QLabel;
  lbl_Heading->setObjectName(QStringLiteral("lbl_Heading"));
  QFont bold = lbl_Heading->font();
  bold.setBold(true);
  lbl_Heading->setFont(bold);
  lbl_WhiteDescription = new QLabel;
  lbl_WhiteDescription->setObjectName(QStringLiteral("lbl_WhiteDescription"));
  lbl_WhiteDescription->setWordWrap(true);
  auto* text = new QVBoxLayout(band);
  text->addWidget(lbl_Heading);
  text->addWidget(lbl_WhiteDescription);
  return band;
}

QWidget* Tfrm_UnfilledFiles::BuildFieldGroup() {
  gb_FileFields = new QGroupBox;
  gb_FileFields->setObjectName(QStringLiteral("gb_FileFields"));
  chB_Tag1 = Box("chB_Tag1");
  chB_Tag2 = Box("chB_Tag2");
  fields1_ = {
      {chB_Artist1 = Box("chB_Artist1"), tfArtist},   {chB_Album1 = Box("chB_Album1"), tfAlbum},
      {chB_Title1 = Box("chB_Title1"), tfTitle},      {chB_Track1 = Box("chB_Track1"), tfTrack},
      {chB_Year1 = Box("chB_Year1"), tfYear},         {chB_Genre1 = Box("chB_Genre1"), tfGenre},
      {chB_Comment1 = Box("chB_Comment1"), tfComment}};
  fields2_ = {{chB_Artist2 = Box("chB_Artist2"), tfArtist},
              {chB_Album2 = Box("chB_Album2"), tfAlbum},
              {chB_Title2 = Box("chB_Title2"), tfTitle},
              {chB_Track2 = Box("chB_Track2"), tfTrack},
              {chB_DiscNumber2 = Box("chB_DiscNumber2"), tfDiscNumber},
              {chB_Year2 = Box("chB_Year2"), tfYear},
              {chB_Genre2 = Box("chB_Genre2"), tfGenre},
              {chB_Comment2 = Box("chB_Comment2"), tfComment},
              {chB_Composer2 = Box("chB_Composer2"), tfComposer},
              {chB_Copyright2 = Box("chB_Copyright2"), tfCopyright},
              {chB_Link2 = Box("chB_Link2"), tfLink},
              {chB_Language2 = Box("chB_Language2"), tfLanguage},
              {chB_Encoder2 = Box("chB_Encoder2"), tfEncoder}};
  auto* grid = new QGridLayout(gb_FileFields);
  grid->addWidget(chB_Tag1, 0, 0);
  grid->addWidget(chB_Tag2, 0, 1);
  for (std::size_t i = 0; i < fields1_.size(); ++i)
    grid->addWidget(fields1_[i].box, static_cast<int>(i) + 1, 0);
  for (std::size_t i = 0; i < fields2_.size(); ++i)
    grid->addWidget(fields2_[i].box, static_cast<int>(i) + 1, 1);
  chB_Tag1->setChecked(true);
  chB_Tag2->setChecked(true);
  ApplyEnabling();
  return gb_FileFields;
}

QWidget* Tfrm_UnfilledFiles::BuildJoinGroup() {
  gb_JoinType = new QGroupBox;
  gb_JoinType->setObjectName(QStringLiteral("gb_JoinType"));
  rb_OR = new QRadioButton;
  rb_OR->setObjectName(QStringLiteral("rb_OR"));
  rb_AND = new QRadioButton;
  rb_AND->setObjectName(QStringLiteral("rb_AND"));
  rb_AND->setChecked(true);
  auto* row = new QHBoxLayout(gb_JoinType);
  row->addWidget(rb_OR);
  row->addWidget(rb_AND);
  return gb_JoinType;
}

// A state change, by a click or from code, runs what a click runs.
void Tfrm_UnfilledFiles::ConnectBoxes() {
  for (QCheckBox* tag : {chB_Tag1, chB_Tag2})
    connect(tag, &QCheckBox::toggled, this, [this] {
      ApplyEnabling();
      ApplyFilter();
    });
  for (QRadioButton* join : {rb_OR, rb_AND})
    connect(join, &QRadioButton::toggled, this, [this](bool on) {
      if (!on) return;  // the other button's change runs the filter once
      ApplyEnabling();
      ApplyFilter();
    });
  for (const auto* boxes : {&fields1_, &fields2_})
    for (const TFieldBox& f : *boxes)
      connect(f.box, &QCheckBox::toggled, this, [this] { ApplyFilter(); });
  connect(lv_Files, &QTreeWidget::itemDoubleClicked, this,
          [this](QTreeWidgetItem* item) { OpenFileFolder(item); });
}

// A version's field boxes count only while its tag box is unchecked; they keep their state.
void Tfrm_UnfilledFiles::ApplyEnabling() {
  for (const TFieldBox& f : fields1_) f.box->setEnabled(!chB_Tag1->isChecked());
  for (const TFieldBox& f : fields2_) f.box->setEnabled(!chB_Tag2->isChecked());
}

void Tfrm_UnfilledFiles::ApplyCaptions() {
  const QString title = Tr("Special", "UnfilledFilesFea", "Unfilled files...");
  setWindowTitle(title);
  lbl_Heading->setText(title);
  lbl_WhiteDescription->setText(
      Tr("UnfilledFiles", "WhiteDescription",
         "Check options right and files without this fields will be shown."));
  lv_Files->setHeaderLabels({Tr("UnfilledFiles", "PathListHeader", "Path")});
  chB_Tag1->setText(Tr("General", "ID3v1TagLong", "ID3v1 tag"));
  chB_Tag2->setText(Tr("General", "ID3v2TagLong", "ID3v2 tag"));
  const QString v1 = Tr("General", "ID3v1TagShort", "v1");
  const QString v2 = Tr("General", "ID3v2TagShort", "v2");
  for (const auto& [boxes, suffix] : {std::pair{&fields1_, v1}, std::pair{&fields2_, v2}}) {
    for (const TFieldBox& f : *boxes) {
      const TFieldCaption c = CaptionOf(f.field);
      f.box->setText(Tr("General", c.key, c.def) + QLatin1Char(' ') + suffix);
    }
  }
  gb_JoinType->setTitle(Tr("UnfilledFiles", "JoinType", "Join type"));
  rb_OR->setText(Tr("UnfilledFiles", "ORJoin", "OR"));
  rb_AND->setText(Tr("UnfilledFiles", "ANDJoin", "AND"));
}

TUnfilledCriteria Tfrm_UnfilledFiles::Criteria() const {
  TUnfilledCriteria c;
  c.JoinAnd = rb_AND->isChecked();
  c.Tag1 = chB_Tag1->isChecked();
  c.Tag2 = chB_Tag2->isChecked();
  for (const TFieldBox& f : fields1_)
    if (f.box->isChecked()) c.Fields1 |= TagFieldBit(f.field);
  for (const TFieldBox& f : fields2_)
    if (f.box->isChecked()) c.Fields2 |= TagFieldBit(f.field);
  return c;
}

void Tfrm_UnfilledFiles::ApplyFilter() {
  const std::vector<TUnfilledFiles_FileInfo> shown = Files->Shown(Criteria());
  lv_Files->setUpdatesEnabled(false);
  lv_Files->clear();
  QList<QTreeWidgetItem*> items;
  items.reserve(static_cast<qsizetype>(shown.size()));
  for (const TUnfilledFiles_FileInfo& r : shown) {
    auto* item = new QTreeWidgetItem(
        QStringList{QString::fromStdString(UnfilledDisplayPath(r.FileName, Directory))});
    item->setData(0, kPathRole, QString::fromStdString(r.FileName));
    items.push_back(item);
  }
  lv_Files->addTopLevelItems(items);
  lv_Files->setUpdatesEnabled(true);
}

void Tfrm_UnfilledFiles::OpenFileFolder(QTreeWidgetItem* item) {
  if (item == nullptr) return;
  const std::string path = item->data(0, kPathRole).toString().toStdString();
  QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(ExtractFileDir(path))));
}

// The boxes in the order of the settings group, with the member each is stored in.
std::vector<std::pair<bool TUnfilledFilesSettings::*, QCheckBox*>>
Tfrm_UnfilledFiles::SettingBoxes() const {
  using S = TUnfilledFilesSettings;
  return {{&S::Tag1, chB_Tag1},           {&S::Artist1, chB_Artist1},
          {&S::Album1, chB_Album1},       {&S::Title1, chB_Title1},
          {&S::Track1, chB_Track1},       {&S::Year1, chB_Year1},
          {&S::Genre1, chB_Genre1},       {&S::Comment1, chB_Comment1},
          {&S::Tag2, chB_Tag2},           {&S::Artist2, chB_Artist2},
          {&S::Album2, chB_Album2},       {&S::Title2, chB_Title2},
          {&S::Track2, chB_Track2},       {&S::Year2, chB_Year2},
          {&S::Genre2, chB_Genre2},       {&S::Comment2, chB_Comment2},
          {&S::Composer2, chB_Composer2}, {&S::Copyright2, chB_Copyright2},
          {&S::Link2, chB_Link2},         {&S::Language2, chB_Language2},
          {&S::Encoder2, chB_Encoder2},   {&S::DiscNumber2, chB_DiscNumber2}};
}

void Tfrm_UnfilledFiles::LoadSettings() {
  TUnfilledFilesSettings s;
  LoadUnfilledFilesSettings(preferences_.IniFile(), s);
  (s.JoinType == 1 ? rb_AND : rb_OR)->setChecked(true);
  for (const auto& [member, box] : SettingBoxes()) box->setChecked(s.*member);
}

void Tfrm_UnfilledFiles::SaveSettings() {
  TUnfilledFilesSettings s;
  s.JoinType = rb_AND->isChecked() ? 1 : 2;
  for (const auto& [member, box] : SettingBoxes()) s.*member = box->isChecked();
  SaveUnfilledFilesSettings(preferences_.IniFile(), s);
}

void Tfrm_UnfilledFiles::done(int result) {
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
