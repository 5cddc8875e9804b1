#include "memdeck/actions/send_mail.h"

#include <QApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QWidget>

namespace memdeck::ui {
namespace {

bool UsableAddress(const QString& address) { return !address.startsWith('-') && !address.contains('\n'); }

// Disables every top-level window for its lifetime and enables those it disabled again.
class WindowsDisabled {
 public:
  WindowsDisabled() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (w->isEnabled()) {
        w->setEnabled(false);
        disabled_.push_back(w);
      }
    }
  }
  ~WindowsDisabled() {
    for (const QPointer<QWidget>& w : disabled_) {
      if (w) w->setEnabled(true);
    }
  }

 private:
  QList<QPointer<QWidget>> disabled_;
};

}  // namespace

std::optional<QStringList> TSendMail::Arguments() const {
  QStringList args{QStringLiteral("--utf8")};
  if (!CCAddress.isEmpty()) {
    if (!UsableAddress(CCAddress)) return std::nullopt;
    args << QStringLiteral("--cc") << CCAddress;
  }
  if (!BCCAddress.isEmpty()) {
    if (!UsableAddress(BCCAddress)) return std::nullopt;
    args << QStringLiteral("--bcc") << BCCAddress;
  }
  args << QStringLiteral("--subject") << Subject;
  if (!Body.isEmpty()) args << QStringLiteral("--body") << Body;
  for (qsizetype i = 0; i < AttachFiles.size() && i < kMaxAttachments; ++i) {
    args << QStringLiteral("--attach") << QFileInfo(AttachFiles[i]).absoluteFilePath();
  }
  if (!ToAddress.isEmpty()) {
    if (!UsableAddress(ToAddress)) return std::nullopt;
    args << ToAddress;
  }
  return args;
}

bool TSendMail::Send() {
  lastError_.clear();
  const auto args = Arguments();
  if (!args) {
    lastError_ = QStringLiteral("A recipient address is not usable.");
    return false;
  }
  const QString program = QStandardPaths::findExecutable(Program);
  if (program.isEmpty()) {
    lastError_ = QStringLiteral("No mail client was found (%1 is not installed).").arg(Program);
    return false;
  }
  WindowsDisabled disabled;
  QProcess process;
  process.setProcessChannelMode(QProcess::ForwardedChannels);
  QEventLoop loop;
  QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
  QObject::connect(&process, &QProcess::errorOccurred, &loop, [&loop, &process](QProcess::ProcessError error) {
    if (error == QProcess::FailedToStart || process.state() == QProcess::NotRunning) loop.quit();
  });
  process.start(program, *args);
  if (process.state() != QProcess::NotRunning) loop.exec();
  if (process.error() == QProcess::FailedToStart) {
    lastError_ = QStringLiteral("The mail client %1 could not be started.").arg(program);
    return false;
  }
  if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
    lastError_ = QStringLiteral("The mail client %1 failed (exit code %2).").arg(program).arg(process.exitCode());
    return false;
  }
  return true;
}

void PrepareSaveMail(TSendMail& mail, const QString& filePath) {
  mail.ToName = QString::fromLatin1(kMailPlaceholderName);
  mail.ToAddress = QString::fromLatin1(kMailPlaceholderAddress);
  mail.Subject = QFileInfo(filePath).fileName();
  mail.AttachFiles.clear();
  if (QFileInfo(filePath).isFile()) mail.AttachFiles << filePath;
}

}  // namespace memdeck::ui
