#pragma once

#include <QDialog>
#include <functional>
#include <string>

#include "core/OperationHost.h"
#include "freedb/clFreeDBBase.h"
#include "writing/TagFields.h"

class QLabel;
class QPushButton;
class QTreeWidget;
class Tfrm_Preferences;

// The CD-database lookup of a folder: the matching albums in a list, the album info on
// request, disc ID and category typed by hand, and Continue, which writes the album into
// the folder's files. Modal; its workers' progress windows cover it while they run.
class Tfrm_FreeDB : public QDialog {
  Q_OBJECT

 public:
  // `owner` owns the writer's progress window (the main window); the preferences give
  // the client's e-mail address now and the writer's options when it starts.
  Tfrm_FreeDB(IOperationHost& host, TWindowHandle owner, Tfrm_Preferences& preferences,
              std::string Directory, std::string server, TagFieldMask mask, bool SubDir,
              QWidget* parent = nullptr);
  ~Tfrm_FreeDB() override;

  // The album list of the folder; runs once, when the window is first shown.
  void StartLookup();
  void ShowMatches(const TFreeDBLookup& lookup);
  void lv_AlbumsSelectItem();
  void btn_GoClick();
  // The same as Continue, but the album's write runs as a preview (shown with a start hook).
  void btn_PreviewClick();
  // While set, Continue and Preview hand the start of the write, every input read, to the
  // hook instead of starting it; `preview` tells which of the two was used. Setting it
  // shows btn_Preview.
  using TStartHook = std::function<void(std::function<void()> start, bool preview)>;
  void SetStartHook(TStartHook hook);
  void btn_ShowAlbumClick();
  void btn_InputIDByHandClick();

  const CD_record& Album() const { return album_; }
  bool AlbumLoaded() const { return albumLoaded_; }
  // Where the manual-ID button sends the user's browser (a test may catch it).
  static std::string SearchPage();
  static void SetWebPageOpener(std::function<void(const std::string&)> opener);

  const std::string Directory;
  const bool SubDir;

  QLabel* lbl_Panel_BoldText = nullptr;
  QLabel* lbl_Panel_NormalText = nullptr;
  QTreeWidget* lv_Albums = nullptr;  // disc ID (hidden), artist / album, category (hidden)
  QPushButton* btn_Go = nullptr;
  QPushButton* btn_Preview = nullptr;
  QPushButton* btn_ShowAlbum = nullptr;
  QPushButton* btn_InputIDByHand = nullptr;
  QLabel* img_FreeDB = nullptr;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  enum class TReadPurpose { Continue, Show };
  void BuildLayout();
  QWidget* BuildHeader();
  QWidget* BuildList();
  void ApplyCaptions();
  void AddRow(const std::string& discId, const std::string& title, const std::string& category);
  void StartRead(const std::string& discId, const std::string& category,
                 std::function<void(Tfrm_FreeDB&, const TFreeDBReply&)> done);
  void ReadEnded(const TFreeDBReply& reply);
  void ManualReadEnded(const TFreeDBReply& reply, const std::string& discId,
                       const std::string& category);
  bool ReadFailed(const TFreeDBReply& reply);
  void Continue(bool preview);
  void StartWriting();

  IOperationHost& host_;
  TWindowHandle owner_;
  Tfrm_Preferences& preferences_;
  std::string server_;
  TagFieldMask mask_;
  TFreeDBBase client_;
  CD_record album_;
  TReadPurpose purpose_ = TReadPurpose::Continue;
  bool albumLoaded_ = false;
  bool lookupStarted_ = false;
  bool previewWanted_ = false;
  TStartHook startHook_;
};
