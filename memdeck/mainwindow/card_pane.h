// The right-hand pane as a second card: a card image or another adapter beside the card on
// the left, with copies and moves of saves between the two and a comparison of them. The
// adapter library keeps one device open per process, so the two cards' adapters take turns
// (TakeTurns): every step opens the card it works on, and a copy goes through the saves held
// in memory, never through files.
#pragma once

#include <QLabel>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QToolButton>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "memdeck/card/adapter.h"
#include "memdeck/card/adapter_session.h"
#include "memdeck/card/card_copy.h"
#include "memdeck/card/card_volume.h"
#include "memdeck/mainwindow/main_window.h"

class QMenu;
class QShortcut;

namespace memdeck::ui {

class CardPane : public QObject {
  Q_OBJECT
 public:
  // The item data role of a compare mark (a CompareMark as int); items without one are unmarked.
  static constexpr int kMarkRole = Qt::UserRole + 7;

  explicit CardPane(MainWindow& window);
  ~CardPane() override;

  // The right pane shows the card of this image file / of this device setting (as
  // CARDLINK_DEVICE names devices), read at once. False, with the reason shown and the PC
  // library back in the pane, when it cannot be read.
  bool OpenImage(const QString& path);
  bool OpenDevice(const std::string& device, const QString& shownName);
  // The PC library back in the right pane.
  void ShowLibrary();
  // True while the right pane shows a second card.
  bool Shown() const { return shown_; }

  // The selected saves of one card copied (or moved) to the other: read into memory, written
  // with the upload's questions, read back and compared; a move deletes a save from its card
  // only once its copy compared equal.
  void Transfer(bool fromLeft, bool move);
  // Marks the saves of each card that differ from the other's save of that name, and those
  // on one card only.
  void Compare();
  // Save files dropped on the right card from outside the program, uploaded to it.
  void UploadFiles(const QStringList& paths);
  // Every action of the window ends here: the arrows follow the two cards, and marks made
  // before a change are taken away.
  void AfterAction();

  SaveList* List() const { return list_; }
  QLabel* Header() const { return header_; }
  QToolButton* MenuButton() const { return menuButton_; }
  const std::vector<CardSave>& Saves() const { return saves_; }
  CardVolume* Volume() const { return volume_.get(); }
  const std::string& Device() const { return device_; }

 private:
  // One card of a copy: the left card is the window's own.
  struct End {
    AdapterSession& session;
    std::unique_ptr<CardVolume>& volume;
    bool left;
  };
  End LeftEnd();
  End RightEnd();
  bool BothListed() const;
  // Opens the card, checks it is still of the kind listed, and reads its tables afresh.
  bool ReadAgain(End& end);
  bool CloseEnd(End& end);
  void Explain(End& end, int reportsBefore);
  // Reads the right card and fills its list; false when reported.
  bool ListRight(bool opening);
  void ShowPane(bool on);
  void SyncArrows();
  void ClearMarks();
  void Mark(QListWidget* list, const std::vector<CompareMark>& marks);
  // False, with the reason shown, when device may reach the card of the left pane.
  bool RefusedAsLeftCard(const std::string& device, const QString& shownName);
  void AddMenuEntries(QMenu* menu);
  void AskOtherDevice();
  std::vector<int> SelectedRows() const;
  QString T(int text) const;

  MainWindow& window_;
  SaveList* list_ = nullptr;
  QLabel* header_ = nullptr;
  QToolButton* menuButton_ = nullptr;
  QLabel* pcLabel_ = nullptr;
  std::vector<QShortcut*> shortcuts_;  // Ctrl+arrow keys, children of the window  // the window's "PC" heading, hidden while a card is shown
  std::string device_;
  QString shownName_;
  std::unique_ptr<Adapter> adapter_;
  std::unique_ptr<AdapterSession> session_;
  std::unique_ptr<CardVolume> volume_;
  std::vector<CardSave> saves_;
  int cardType_ = 1;  // command set of a parallel adapter
  bool shown_ = false;
  bool keepMarks_ = false;
};

}  // namespace memdeck::ui
