// TSendMail: one message with attachments handed to the desktop's mail client (xdg-email),
// which shows it for the user to complete and send. The client is run with an argument list,
// never through a shell.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace memdeck::ui {

class TSendMail {
 public:
  QString ToName, ToAddress;
  QString CCName, CCAddress;    // used only when CCAddress is not empty
  QString BCCName, BCCAddress;  // used only when BCCAddress is not empty
  QString FromName, FromAddress;  // the client sends from the user's own account
  QString Subject, Body;
  QStringList AttachFiles;        // full paths; at most kMaxAttachments are sent
  bool ShowDialog = true;         // the client always shows the message before it goes
  QString Program = QStringLiteral("xdg-email");  // looked up on PATH

  static constexpr int kMaxAttachments = 32;

  // The client's arguments: options first, the recipient last. Nothing when an address could
  // be taken for an option.
  std::optional<QStringList> Arguments() const;

  // True when the client ran and reported success. A missing client, one that cannot be
  // started, or one that fails is a failed send (LastError says which). The application's
  // windows are disabled while the client runs.
  bool Send();
  const QString& LastError() const { return lastError_; }

 private:
  QString lastError_;
};

// The mail action's message for one save file: placeholder recipient for the user to replace,
// the file name as subject, the file attached when it exists.
void PrepareSaveMail(TSendMail& mail, const QString& filePath);

inline constexpr const char* kMailPlaceholderName = "Memory card friend";
inline constexpr const char* kMailPlaceholderAddress = "friend@example.com";

}  // namespace memdeck::ui
