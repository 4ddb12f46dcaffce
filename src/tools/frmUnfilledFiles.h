#pragma once

#include <QDialog>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/clSettings.h"
#include "core/OperationHost.h"
#include "tools/UnfilledFilter.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QRadioButton;
class QTreeWidget;
class QTreeWidgetItem;
class Tfrm_Preferences;

// The unfilled-files finder: its loader reads every file of the folder once, then the list
// shows the files whose tags lack what the boxes ask for, refreshed at every click without
// reading the files again. Double-clicking a file opens its folder in the file manager.
class Tfrm_UnfilledFiles : public QDialog {
  Q_OBJECT

 public:
  // Starts the loader at once; its progress window covers this window until it ends.
  Tfrm_UnfilledFiles(IOperationHost& host, Tfrm_Preferences& preferences, std::string Directory,
                     bool SubDir, bool NoWarning, QWidget* parent = nullptr);
  ~Tfrm_UnfilledFiles() override;

  // Rebuilds lv_Files from the records and the boxes.
  void ApplyFilter();
  TUnfilledCriteria Criteria() const;
  // Opens the folder of the file of that row in the desktop's file manager.
  void OpenFileFolder(QTreeWidgetItem* item);

  const std::string Directory;
  const bool SubDir;
  const bool NoWarning;

  QLabel* lbl_Heading = nullptr;
  QLabel* lbl_WhiteDescription = nullptr;
  QTreeWidget* lv_Files = nullptr;
  QGroupBox* gb_FileFields = nullptr;
  QCheckBox *chB_Tag1 = nullptr, *chB_Artist1 = nullptr, *chB_Album1 = nullptr,
            *chB_Title1 = nullptr, *chB_Track1 = nullptr, *chB_Year1 = nullptr,
            *chB_Genre1 = nullptr, *chB_Comment1 = nullptr;
  QCheckBox *chB_Tag2 = nullptr, *chB_Artist2 = nullptr, *chB_Album2 = nullptr,
            *chB_Title2 = nullptr, *chB_Track2 = nullptr, *chB_DiscNumber2 = nullptr,
            *chB_Year2 = nullptr, *chB_Genre2 = nullptr, *chB_Comment2 = nullptr,
            *chB_Composer2 = nullptr, *chB_Copyright2 = nullptr, *chB_Link2 = nullptr,
            *chB_Language2 = nullptr, *chB_Encoder2 = nullptr;
  QGroupBox* gb_JoinType = nullptr;
  QRadioButton* rb_OR = nullptr;
  QRadioButton* rb_AND = nullptr;

 public slots:
  // Every way of closing passes here; the settings are written then (never refused).
  void done(int result) override;

 private:
  // A field box with the field it stands for.
  struct TFieldBox {
    QCheckBox* box;
    int field;
  };
  void BuildLayout();
  QWidget* BuildHeader();
  QWidget* BuildFieldGroup();
  QWidget* BuildJoinGroup();
  void ConnectBoxes();
  void ApplyCaptions();
  void ApplyEnabling();
  void LoadSettings();
  void SaveSettings();
  std::vector<std::pair<bool TUnfilledFilesSettings::*, QCheckBox*>> SettingBoxes() const;

  Tfrm_Preferences& preferences_;
  std::shared_ptr<TUnfilledFilesList> Files;
  std::vector<TFieldBox> fields1_, fields2_;
  bool closing_ = false;
};
