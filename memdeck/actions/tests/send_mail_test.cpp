// Mail through a stub mail client placed first on PATH: it records its arguments, one a line.
#include <gtest/gtest.h>

#include <QFile>
#include <QDir>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>
#include <cstdlib>
#include <string>

#include "memdeck/actions/send_mail.h"
#include "test_app.h"

namespace memdeck::ui {
namespace {

class SendMailTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { testing::EnsureApplication(); }

  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    oldPath = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
    bin = dir.filePath("bin");
    QDir().mkpath(bin);
    log = dir.filePath("args.txt");
    WriteStub("xdg-email", "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$STUB_LOG\"\nexit ${STUB_EXIT:-0}\n");
    ::setenv("STUB_LOG", QFile::encodeName(log).constData(), 1);
    ::unsetenv("STUB_EXIT");
    ::setenv("PATH", (bin.toStdString() + ":" + oldPath).c_str(), 1);
    save = dir.filePath("BESLES-12345SAVE.psu");
    QFile f(save);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("psu");
  }
  void TearDown() override { ::setenv("PATH", oldPath.c_str(), 1); }

  void WriteStub(const QString& name, const QByteArray& text) {
    QFile stub(bin + "/" + name);
    ASSERT_TRUE(stub.open(QIODevice::WriteOnly));
    stub.write(text);
    stub.close();
    stub.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  }

  QStringList Recorded() {
    QFile f(log);
    if (!f.open(QIODevice::ReadOnly)) return {"<not run>"};
    QStringList lines = QString::fromUtf8(f.readAll()).split('\n');
    if (!lines.isEmpty() && lines.back().isEmpty()) lines.removeLast();
    return lines;
  }

  QTemporaryDir dir;
  std::string oldPath;
  QString bin, log, save;
};

TEST_F(SendMailTest, SaveMailHandsTheClientSubjectAttachmentAndRecipient) {
  TSendMail mail;
  PrepareSaveMail(mail, save);
  ASSERT_TRUE(mail.Send()) << mail.LastError().toStdString();
  EXPECT_EQ(Recorded(), QStringList({"--utf8", "--subject", "BESLES-12345SAVE.psu", "--attach", save,
                                     "friend@example.com"}));

  // The work file is gone: sent without an attachment.
  QFile::remove(save);
  PrepareSaveMail(mail, save);
  ASSERT_TRUE(mail.Send());
  EXPECT_EQ(Recorded(), QStringList({"--utf8", "--subject", "BESLES-12345SAVE.psu", "friend@example.com"}));
}

TEST_F(SendMailTest, TextsReachTheClientAsTheyAreWithoutAShell) {
  TSendMail mail;
  mail.Subject = "$(touch " + dir.filePath("pwned") + ") 'q' \"x\" ; *";
  mail.Body = "line1\nline2";
  mail.CCAddress = "cc@example.com";
  mail.BCCAddress = "bcc@example.com";
  mail.ToAddress = "to@example.com";
  ASSERT_TRUE(mail.Send());
  EXPECT_EQ(Recorded(), QStringList({"--utf8", "--cc", "cc@example.com", "--bcc", "bcc@example.com", "--subject",
                                     mail.Subject, "--body", "line1", "line2", "to@example.com"}));
  EXPECT_FALSE(QFile::exists(dir.filePath("pwned")));
}

TEST_F(SendMailTest, AttachmentsStopAtTheLimit) {
  TSendMail mail;
  for (int i = 0; i < 40; ++i) mail.AttachFiles << QString("/tmp/f%1").arg(i);
  const auto args = mail.Arguments();
  ASSERT_TRUE(args.has_value());
  EXPECT_EQ(args->count("--attach"), TSendMail::kMaxAttachments);
  EXPECT_TRUE(args->contains("/tmp/f31"));
  EXPECT_FALSE(args->contains("/tmp/f32"));
}

TEST_F(SendMailTest, FailuresAreFailedSends) {
  TSendMail mail;
  PrepareSaveMail(mail, save);

  ::setenv("STUB_EXIT", "3", 1);
  EXPECT_FALSE(mail.Send());
  EXPECT_TRUE(mail.LastError().contains("exit code 3")) << mail.LastError().toStdString();
  ::unsetenv("STUB_EXIT");

  mail.ToAddress = "--attach=/etc/passwd";
  QFile::remove(log);
  EXPECT_FALSE(mail.Send());
  EXPECT_FALSE(QFile::exists(log));
  mail.ToAddress = "friend@example.com";

  // No mail client installed at all.
  ::setenv("PATH", dir.filePath("empty").toLocal8Bit().constData(), 1);
  EXPECT_FALSE(mail.Send());
  EXPECT_TRUE(mail.LastError().contains("No mail client")) << mail.LastError().toStdString();
}

TEST_F(SendMailTest, WindowsAreDisabledOnlyWhileTheClientRuns) {
  QWidget window;
  window.show();
  WriteStub("xdg-email", "#!/bin/sh\nsleep 0.2\nexit 0\n");
  QTimer::singleShot(50, [&] { EXPECT_FALSE(window.isEnabled()); });
  TSendMail mail;
  PrepareSaveMail(mail, save);
  EXPECT_TRUE(mail.Send());
  EXPECT_TRUE(window.isEnabled());
}

}  // namespace
}  // namespace memdeck::ui
