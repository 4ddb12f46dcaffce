#include "freedb/frmFreeDB.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "app/clTrans.h"
#include "app/frmMain.h"
#include "app/frmPreferences.h"
#include "core/frmOperationHost.h"
#include "core/frmProcessing.h"
#include "freedb/frmFreeDBIDsInputBox.h"
#include "freedb/thFreeDB.h"

namespace {

// The web page where users search the database for a disc ID and category.
constexpr const char* kSearchPage = "https://gnudb.org/";

constexpr int kDiscIdColumn = 0, kTitleColumn = 1, kCategoryColumn = 2;

std::function<void(const std::string&)>& WebPageOpener() {
  static std::function<void(const std::string&)> opener = OpenWebAddress;
  return opener;
}

QString Tr(const char* key, const char* section, const char* def) {
  return QString::fromStdString(Translator.Translate(key, section, def));
}

QString Q(const std::string& s) {
  return QString::fromStdString(s);
}

}  // namespace

Tfrm_FreeDB::Tfrm_FreeDB(IOperationHost& host, TWindowHandle owner, Tfrm_Preferences& preferences,
                         std::string directory, std::string server, TagFieldMask mask, bool subDir,
                         QWidget* parent)
    : QDialog(parent),
      Directory(std::move(directory)),
      SubDir(subDir),
      host_(host),
      owner_(owner),
      preferences_(preferences),
      server_(std::move(server)),
      mask_(mask),
      client_(preferences.FreeDBEmail()) {
  setObjectName(QStringLiteral("frm_FreeDB"));
  BuildLayout();
  ApplyCaptions();
  connect(lv_Albums, &QTreeWidget::itemSelectionChanged, this, [this] { lv_AlbumsSelectItem(); });
  connect(lv_Albums, &QTreeWidget::itemDoubleClicked, this, [this] { btn_GoClick(); });
  connect(btn_Go, &QPushButton::clicked, this, [this] { btn_GoClick(); });
  connect(btn_Preview, &QPushButton::clicked, this, [this] { btn_PreviewClick(); });
  connect(btn_ShowAlbum, &QPushButton::clicked, this, [this] { btn_ShowAlbumClick(); });
  connect(btn_InputIDByHand, &QPushButton::clicked, this, [this] { btn_InputIDByHandClick(); });
}

Tfrm_FreeDB::~Tfrm_FreeDB() = default;

// The heading and the description on a white band across the top, the logo beside them.
QWidget* Tfrm_FreeDB::BuildHeader() {
  auto* band = new QFrame;
  band->setAutoFillBackground(true);
  band->setBackgroundRole(QPalette::Base);
  band->setFrameShape(QFrame::StyledPanel);
  lbl_Panel_BoldText = new QLabel;
  QFont bold = lbl_Panel_BoldText->font();
  bold.setBold(true);
  lbl_Panel_BoldText->setFont(bold);
  lbl_Panel_NormalText = new QLabel;
  lbl_Panel_NormalText->setWordWrap(true);
  img_FreeDB = new QLabel;
  img_FreeDB->setObjectName(QStringLiteral("img_FreeDB"));
  img_FreeDB->setPixmap(windowIcon().pixmap(32, 32));
  auto* text = new QVBoxLayout;
  text->addWidget(lbl_Panel_BoldText);
  text->addWidget(lbl_Panel_NormalText);
  auto* header = new QHBoxLayout(band);
  header->addLayout(text, 1);
  header->addWidget(img_FreeDB);
  return band;
}

QWidget* Tfrm_FreeDB::BuildList() {
  lv_Albums = new QTreeWidget;
  lv_Albums->setObjectName(QStringLiteral("lv_Albums"));
  lv_Albums->setColumnCount(3);
  lv_Albums->setRootIsDecorated(false);
  lv_Albums->setSelectionBehavior(QAbstractItemView::SelectRows);
  lv_Albums->setSelectionMode(QAbstractItemView::SingleSelection);
  lv_Albums->setEditTriggers(QAbstractItemView::NoEditTriggers);
  lv_Albums->setColumnHidden(kDiscIdColumn, true);
  lv_Albums->setColumnHidden(kCategoryColumn, true);
  lv_Albums->setEnabled(false);
  return lv_Albums;
}

void Tfrm_FreeDB::BuildLayout() {
  btn_Go = new QPushButton;
  btn_ShowAlbum = new QPushButton;
  btn_InputIDByHand = new QPushButton;
  btn_Go->setObjectName(QStringLiteral("btn_Go"));
  btn_Preview = new QPushButton;
  btn_Preview->setObjectName(QStringLiteral("btn_Preview"));
  btn_Preview->setEnabled(false);
  btn_Preview->hide();  // until a start hook can run the write as a preview
  btn_ShowAlbum->setObjectName(QStringLiteral("btn_ShowAlbum"));
  btn_InputIDByHand->setObjectName(QStringLiteral("btn_InputIDByHand"));
  btn_Go->setEnabled(false);
  btn_ShowAlbum->setEnabled(false);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(btn_InputIDByHand);
  buttons->addStretch();
  buttons->addWidget(btn_ShowAlbum);
  buttons->addWidget(btn_Preview);
  buttons->addWidget(btn_Go);

  auto* column = new QVBoxLayout(this);
  column->addWidget(BuildHeader());
  column->addWidget(BuildList(), 1);
  column->addLayout(buttons);
  resize(480, 360);
}

void Tfrm_FreeDB::ApplyCaptions() {
  // The button's caption names the window, without the button's arrows.
  QString title = Tr("FreeDBFea", "Writing", "FreeDB searching...");
  if (title.endsWith(QStringLiteral(">>"))) title = title.chopped(2).trimmed();
  setWindowTitle(title);
  lbl_Panel_BoldText->setText(title);
  lbl_Panel_NormalText->setText(
      Tr("WhiteDescription", "FreeDB",
         "Album info found in the FreeDB database can be written into ID3 tag."));
  lv_Albums->setHeaderLabels(
      {QStringLiteral("ID"),
       Tr("Artist", "General", "Artist") + QStringLiteral(" / ") + Tr("Album", "General", "Album"),
       Tr("Genre", "General", "Genre")});
  btn_Go->setText(Tr("ContinueButton", "FreeDB", "Continue"));
  btn_Preview->setText(Tr("Preview", "Preview", "Preview..."));
  btn_ShowAlbum->setText(Tr("ViewAlbumInfoButton", "FreeDB", "View album info"));
  btn_InputIDByHand->setText(Tr("InputDiscIDByHandButton", "FreeDB", "DiscID manually..."));
}

void Tfrm_FreeDB::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // After the window is up, so the progress window has it to cover.
  if (!lookupStarted_) QTimer::singleShot(0, this, [this] { StartLookup(); });
}

void Tfrm_FreeDB::StartLookup() {
  if (lookupStarted_) return;
  lookupStarted_ = true;
  QPointer<Tfrm_FreeDB> self(this);
  StartWorker<Tth_GettingAlbums>(host_, HandleOf(this), client_, server_, SubDir, Directory,
                                 [self](const TFreeDBLookup& lookup) {
                                   if (self) self->ShowMatches(lookup);
                                 });
}

void Tfrm_FreeDB::AddRow(const std::string& discId, const std::string& title,
                         const std::string& category) {
  new QTreeWidgetItem(lv_Albums, QStringList{Q(discId), Q(title), Q(category)});
}

void Tfrm_FreeDB::ShowMatches(const TFreeDBLookup& lookup) {
  lv_Albums->clear();
  const std::vector<TFreeDBMatch> matches = TFreeDBBase::ReadMatches(lookup.QueryReply.Text);
  if (matches.empty()) {
    AddRow("", NoMatchText(TFreeDBBase::NoMatchReason(lookup.QueryReply)), "");
    lv_Albums->setEnabled(false);
  } else {
    for (const TFreeDBMatch& m : matches) AddRow(m.DiscID, m.Title, m.Category);
    lv_Albums->setEnabled(true);
  }
  lv_Albums->resizeColumnToContents(kTitleColumn);
}

void Tfrm_FreeDB::lv_AlbumsSelectItem() {
  const bool selected = !lv_Albums->selectedItems().isEmpty();
  btn_Go->setEnabled(selected);
  btn_Preview->setEnabled(selected);
  btn_ShowAlbum->setEnabled(selected);
  if (selected) albumLoaded_ = false;
}

void Tfrm_FreeDB::StartRead(const std::string& discId, const std::string& category,
                            std::function<void(Tfrm_FreeDB&, const TFreeDBReply&)> done) {
  QPointer<Tfrm_FreeDB> self(this);
  StartWorker<Tth_ReadingAlbum>(host_, HandleOf(this), client_, server_, discId, category,
                                [self, done](const TFreeDBReply& reply) {
                                  if (self) done(*self, reply);
                                });
}

void Tfrm_FreeDB::SetStartHook(TStartHook hook) {
  startHook_ = std::move(hook);
  btn_Preview->setVisible(static_cast<bool>(startHook_));
}

void Tfrm_FreeDB::btn_PreviewClick() {
  if (startHook_) Continue(true);
}

void Tfrm_FreeDB::btn_GoClick() {
  Continue(false);
}

void Tfrm_FreeDB::Continue(bool preview) {
  previewWanted_ = preview;  // read when the write starts, after the album's read
  const QList<QTreeWidgetItem*> rows = lv_Albums->selectedItems();
  if (rows.isEmpty() || !lv_Albums->isEnabled()) return;
  if (albumLoaded_) {
    StartWriting();
    return;
  }
  purpose_ = TReadPurpose::Continue;
  StartRead(rows.first()->text(kDiscIdColumn).toStdString(),
            rows.first()->text(kCategoryColumn).toStdString(),
            [](Tfrm_FreeDB& w, const TFreeDBReply& r) { w.ReadEnded(r); });
}

void Tfrm_FreeDB::btn_ShowAlbumClick() {
  const QList<QTreeWidgetItem*> rows = lv_Albums->selectedItems();
  if (rows.isEmpty()) return;
  purpose_ = TReadPurpose::Show;
  StartRead(rows.first()->text(kDiscIdColumn).toStdString(),
            rows.first()->text(kCategoryColumn).toStdString(),
            [](Tfrm_FreeDB& w, const TFreeDBReply& r) { w.ReadEnded(r); });
}

bool Tfrm_FreeDB::ReadFailed(const TFreeDBReply& reply) {
  if (!reply.Failed()) return false;
  if (reply.Stopped) return true;  // the user's own Stop needs no error box
  std::string text = Translator.Translate("ErrorSearch", "FreeDB", "Error occured during search.");
  if (!reply.Failure.empty()) text += " (" + reply.Failure + ")";
  ShowError(text);
  return true;
}

void Tfrm_FreeDB::ReadEnded(const TFreeDBReply& reply) {
  if (ReadFailed(reply)) return;
  album_ = CD_record{};
  TFreeDBBase::ParseEntry(reply.Text, album_);
  if (purpose_ == TReadPurpose::Continue) {
    StartWriting();
    return;
  }
  albumLoaded_ = true;
  ShowInfoBox(btn_ShowAlbum->text().toStdString(), AlbumInfoText(album_));
}

void Tfrm_FreeDB::btn_InputIDByHandClick() {
  WebPageOpener()(SearchPage());
  Tfrm_FreeDBIDsInputBox box(this);
  if (RunModal(box) != QDialog::Accepted) return;
  lv_Albums->clear();
  const std::string discId = box.DiscID(), category = box.Category();
  StartRead(discId, category, [discId, category](Tfrm_FreeDB& w, const TFreeDBReply& r) {
    w.ManualReadEnded(r, discId, category);
  });
}

void Tfrm_FreeDB::ManualReadEnded(const TFreeDBReply& reply, const std::string& discId,
                                  const std::string& category) {
  if (ReadFailed(reply)) return;
  album_ = CD_record{};
  TFreeDBBase::ParseEntry(reply.Text, album_);
  AddRow(discId, album_.Artist + " / " + album_.Album, category);
  albumLoaded_ = true;
  lv_Albums->setEnabled(true);
  lv_Albums->resizeColumnToContents(kTitleColumn);
}

void Tfrm_FreeDB::StartWriting() {
  const Tfrm_Preferences& p = preferences_;
  accept();
  auto start = [&host = host_, owner = owner_, directory = Directory, subDir = SubDir, &p,
                album = album_, mask = mask_] {
    StartWorker<Tth_FreeDB>(
        host, owner, directory, subDir, static_cast<std::uint8_t>(p.GetTagVersions()),
        p.chB_Confirm->isChecked(), p.chB_NoWarning->isChecked(), album, mask, p.TagCodePage());
  };
  if (startHook_) {
    startHook_(start, previewWanted_);
  } else {
    start();
  }
}

std::string Tfrm_FreeDB::SearchPage() {
  return kSearchPage;
}

void Tfrm_FreeDB::SetWebPageOpener(std::function<void(const std::string&)> opener) {
  WebPageOpener() = opener ? std::move(opener) : OpenWebAddress;
}
