// Shell integration through desktop entries, and the FreeDB server list.
#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <optional>

#include "app/frmPreferences.h"

namespace {

constexpr const char* kMp3EntryName = "roriroz-mp3.desktop";
constexpr const char* kFolderEntryName = "roriroz-folder.desktop";

// Deployment values: the FreeDB hosts, with the descriptions the list shows. The first one
// is a CDDB-over-HTTP service that answers today.
struct TFreeDBServer {
  const char* host;
  const char* description;
};
constexpr TFreeDBServer kFreeDBServers[13] = {
    {"gnudb.gnudb.org", "Random freedb server"},
    {"at.freedb.org", "Vienna, Austria"},
    {"au.freedb.org", "Sydney, Australia"},
    {"ca.freedb.org", "Winnipeg, Manitoba, Canada"},
    {"ca2.freedb.org", "Montreal, Quebec, Canada"},
    {"de.freedb.org", "Berlin, Germany"},
    {"es.freedb.org", "Madrid, Spain"},
    {"fi.freedb.org", "Tampere, Finland"},
    {"ru.freedb.org", "Saint-Petersburg, Russia"},
    {"uk.freedb.org", "London, UK"},
    {"us.freedb.org", "San Jose, California, USA"},
    {"jp.freedb.org", "Tokyo, Japan"},
    {"freedb.musicbrainz.org", "musicbrainz.org"},
};

QString ApplicationsFolder() {
  QString base = qEnvironmentVariable("XDG_DATA_HOME");
  if (base.isEmpty()) base = QDir::homePath() + "/.local/share";
  return base + "/applications";
}

// The program path as one quoted argument of an Exec key: inside the quotes the characters
// " ` $ and the backslash take a backslash, "%" doubles, and the key's own string escaping doubles
// each backslash again. Control characters cannot be written safely, so such a path gives nothing.
std::optional<QString> QuotedExecArgument(const QString& path) {
  QString quoted = "\"";
  for (const QChar c : path) {
    if (c.unicode() < 0x20 || c.unicode() == 0x7f) return std::nullopt;
    if (c == '"' || c == '`' || c == '$') quoted += "\\\\";  // \ escaped as a string
    if (c == '\\') quoted += "\\\\\\";
    if (c == '%') quoted += '%';
    quoted += c;
  }
  return quoted + "\"";
}

bool WriteDesktopEntry(const QString& fileName, const char* mimeType) {
  const auto exec = QuotedExecArgument(QCoreApplication::applicationFilePath());
  if (!exec) return false;
  const QString folder = ApplicationsFolder();
  if (!QDir().mkpath(folder)) return false;
  QSaveFile file(folder + "/" + fileName);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) return false;
  const QString text = QString(
                           "[Desktop Entry]\n"
                           "Type=Application\n"
                           "Name=Roriroz\n"
                           "Comment=Tag and rename MP3 files\n"
                           "Icon=roriroz\n"
                           "Exec=%1 %f\n"
                           "MimeType=%2;\n"
                           "NoDisplay=true\n"
                           "Terminal=false\n")
                           .arg(*exec, QString::fromLatin1(mimeType));
  file.write(text.toUtf8());
  return file.commit();
}

bool RemoveDesktopEntry(const QString& fileName) {
  const QString path = ApplicationsFolder() + "/" + fileName;
  return !QFile::exists(path) || QFile::remove(path);
}

bool DesktopEntryExists(const char* fileName) {
  return QFile::exists(ApplicationsFolder() + "/" + fileName);
}

}  // namespace

const std::array<std::string, 13>& FreeDBServerItems() {
  static const std::array<std::string, 13> items = [] {
    std::array<std::string, 13> result;
    for (std::size_t i = 0; i < result.size(); ++i)
      result[i] = std::string(kFreeDBServers[i].host) + " (" + kFreeDBServers[i].description +
                  ");|;" + kFreeDBServers[i].host;
    return result;
  }();
  return items;
}

bool Tfrm_Preferences::RegisterMp3ShellVerb(bool on) {
  return on ? WriteDesktopEntry(kMp3EntryName, "audio/mpeg") : RemoveDesktopEntry(kMp3EntryName);
}

bool Tfrm_Preferences::RegisterFolderShellVerb(bool on) {
  return on ? WriteDesktopEntry(kFolderEntryName, "inode/directory")
            : RemoveDesktopEntry(kFolderEntryName);
}

void Tfrm_Preferences::ReadShellIntegrationState() {
  chB_RightClickFile->setChecked(DesktopEntryExists(kMp3EntryName));
  chB_RightClickFolder->setChecked(DesktopEntryExists(kFolderEntryName));
  FileVerbChanged = false;
  FolderVerbChanged = false;
}
