#include "memdeck/mainwindow/app_paths.h"

#include <QDir>
#include <QFileInfo>
#include <QtGlobal>

namespace memdeck::ui {
namespace {

QString WithSlash(QString dir) {
  if (!dir.endsWith('/')) dir += '/';
  return dir;
}

bool IsWritableDir(const QString& dir) {
  const QFileInfo info(dir);
  return info.isDir() && info.isWritable();
}


bool IsInstalledLocation(const QString& programDir, const QString& installedBinDir) {
  if (programDir.isEmpty() || installedBinDir.isEmpty()) return false;
  const QString program = QFileInfo(programDir).canonicalFilePath();
  return !program.isEmpty() && program == QFileInfo(installedBinDir).canonicalFilePath();
}

}  // namespace

QString ResolveExeDir(const QString& programDir, const QString& installedBinDir) {
  QString chosen;
  const QString home = qEnvironmentVariable("MEMDECK_HOME");
  if (!home.isEmpty()) {
    chosen = home;
  } else if (!programDir.isEmpty() && IsWritableDir(programDir) &&
             !IsInstalledLocation(programDir, installedBinDir)) {
    chosen = programDir;
  } else {
    QString data = qEnvironmentVariable("XDG_DATA_HOME");
    if (data.isEmpty() || !QDir::isAbsolutePath(data)) data = QDir::homePath() + "/.local/share";
    chosen = data + "/memdeck";
  }
  QDir().mkpath(chosen);
  return WithSlash(QDir::cleanPath(QDir(chosen).absolutePath()));
}

QString FindEntryNoCase(const QString& dir, const QString& name) {
  const QDir d(dir);
  if (d.exists(name)) return d.filePath(name);
  const QStringList entries = d.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
  for (const QString& entry : entries) {
    if (entry.compare(name, Qt::CaseInsensitive) == 0) return d.filePath(entry);
  }
  return d.filePath(name);
}

QString SaversDir(const QString& exeDir) {
  const QString path = FindEntryNoCase(exeDir, QStringLiteral("Savers"));
  QDir().mkpath(path);
  return path;
}

QString WorkDir(const QString& exeDir) {
  const QString path = FindEntryNoCase(SaversDir(exeDir), QStringLiteral("Temp"));
  QDir().mkpath(path);
  return path;
}

}  // namespace memdeck::ui
