// The program's main window: the card list and the PC library side by side, the progress
// bar between them, the card operations and the services the card libraries call back into.
#pragma once

#include <QDialog>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <QToolButton>
#include <QVector>
#include <QWidget>
#include <array>
#include <memory>
#include <optional>
#include <utility>
#include <string>
#include <vector>

#include "memdeck/actions/send_mail.h"
#include "memdeck/card/adapter.h"
#include "memdeck/card/adapter_session.h"
#include "memdeck/card/card_volume.h"
#include "memdeck/core/card_host.h"
#include "memdeck/core/ui_texts.h"
#include "memdeck/mainwindow/pc_library.h"
#include "memdeck/mainwindow/save_icon_cache.h"
#include "memdeck/saves/save_format.h"
#include "memdeck/saveedit/edit_prompts.h"

namespace memdeck::ui {

class TEditSearchForm;
class TEditWin;
class TPS2IconShow;
enum class IconViewResult;

class CardPane;
class CompletionDialog;
class NoticeWindow;
class SaveDetailsView;
class SelectForm;
class VProgressBar;

// The adapter as the window uses it: cardlink's in the program, a stand-in in tests.
using memdeck::Adapter;
using memdeck::CardlinkAdapter;

// One save of the card list.
struct CardSave {
  std::string name;          // the save's name as stored on the card
  std::string titleRaw;      // Shift-JIS as the card list cuts it
  std::string titleOneLine;  // decoded: the icon.sys lines joined with one space; PS1 the whole title
  int kilobytes = 0;
  QImage icon;               // PS1: the save's own icon; PS2: its PC archive's
  std::vector<uint8_t> ps1IconData;  // PS1: the header's icon bytes, for the large animated view
  uint8_t ps1IconFlag = 0;           // PS1: the header's frame count flag (0x11..0x13)
  std::array<uint8_t, 8> modified{};  // PS2: the save entry's modified time; zeros when none
  std::string iconKey;               // PS2: names the save's icon files as listed (VolumeSave)
};

// A list that takes drops from its partner list and local files from outside, and hands
// them to the window.
class SaveList : public QListWidget {
  Q_OBJECT
 public:
  explicit SaveList(QWidget* parent = nullptr);
  void SetPartner(QListWidget* partner) { partner_ = partner; }
 signals:
  void DroppedFromPartner();
  void FilesDropped(const QStringList& paths);

 protected:
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  QListWidget* partner_ = nullptr;
};

class MainWindow : public QWidget, public CardHost {
  Q_OBJECT
 public:
  MainWindow(const QString& exeDir, std::unique_ptr<Adapter> adapter, QWidget* parent = nullptr);
  ~MainWindow() override;

  // Start-up: adapter kind, card kind, the library folder and the PC list.
  void Start();

  // CardHost
  void SetProgressRange(int min, int max) override;
  void SetProgressPosition(int pos) override;
  void StepProgress() override;
  void ShowNotice(std::string_view line1, std::string_view line2) override;
  void CloseNotices() override;
  bool AskYesNo(std::string_view question) override;
  void ShowMessage(std::string_view text) override;
  void ShowError(std::string_view text) override;
  std::string Text(UiText slot) const override;
  void ProcessEvents() override;

  void ApplyLanguage();
  void EnableSaveButtons(bool on);
  void ShowCompletion(const QString& text);
  void ListCard();
  void ListPcSaves();

  // Event handlers of the window's controls.
  void CatalogClick();
  void AppendSaverClick();
  void PCtoPSClick();
  void BackupSaverClick();
  void PStoPCClick();
  void DeleteSaverClick();
  void Format1Click();
  void QuitClick();
  void MinimClick();
  void Quit1Click();
  // A card-list item dropped on the PC list, and the other way round.
  void DropOnPcList();
  void DropOnCardList();
  // Files from outside the program: uploaded to the card / copied into the library folder.
  void FilesDroppedOnCardList(const QStringList& paths);
  void FilesDroppedOnPcList(const QStringList& paths);

  // Backs up the selected card save; the path of the file written and checked, or empty.
  // interactive: save dialog in the library (fromLibrary) or the work folder, overwrite
  // question, notice and completion; otherwise the file goes to a new folder of its own in
  // the work folder, named after the save + ".psu" / ".ps1" ("Edit.psu" / "Edit.ps1" for
  // forEdit), and the caller removes the file and that folder when done. Runs inside an
  // action, which closes the adapter after it.
  QString ExportSelected(bool interactive, bool forEdit, bool fromLibrary);

  // The edit, mail, tool and icon-view actions (main_window_actions.cpp).
  virtual void EditSaverClick();
  virtual void SendMailClick();
  virtual void CalculatorButtonClick();
  virtual void EditorButtonClick();
  virtual void SavertableviewDblClick();
  virtual void ListViewDblClick();
  // File menu: a card image becomes the device for this process (the adapter library reads
  // CARDLINK_DEVICE at every open) and is read at once; closing it gives the adapter back.
  void OpenCardImage(const QString& path);
  void CloseCardImage();
  QStringList RecentCardImages() const;
  QToolButton* FileMenuButton() const { return fileMenu_; }
  // A PS1 card save's icon, large and animated.
  void ShowPs1Icon(int row);
  TSendMail& SendMail1() { return sendMail1_; }
  TPS2IconShow* PS2IconShow();        // made on first use, reused for every opening
  TEditSearchForm* EditSearchForm();  // one search form for every edit window

  // State seen by the actions and by tests.
  const QString& ExeDir() const { return exeDir_; }
  QString SaversPath() const;
  int CardKind() const { return cardKind_; }
  int64_t FreeKBytes() const { return freeKBytes_; }
  bool Busy() const { return busy_; }
  Language UiLanguage() const { return language_; }
  const std::vector<CardSave>& CardSaves() const { return cardSaves_; }
  const QVector<PcItem>& PcItems() const { return pcItems_; }
  CardVolume* Volume() const { return volume_.get(); }
  Adapter& Device() { return *adapter_; }

  QListWidget* Savertableview() const { return savertableview_; }
  QListWidget* ListView() const { return listView_; }
  VProgressBar* ProgressBar() const { return progress_; }
  NoticeWindow* Notice() const { return notice_; }
  CompletionDialog* Completion() const { return completion_; }
  SelectForm* FilePick() const { return selectForm_; }
  QLabel* CardNameLabel() const { return cardName_; }
  QLabel* SizeLabel() const { return size_; }
  QLabel* FreeLabel() const { return label1_; }
  QLabel* GameNameLabel() const { return gameName_; }
  QLabel* UsbImage() const { return usbImage_; }
  QLabel* EcpLabel() const { return ecp_; }
  QPushButton* Button(const char* name) const;  // by control name: "Catalog", "Format1", ...
  QToolButton* PCtoPS() const { return pcToPs_; }
  QToolButton* PStoPC() const { return psToPc_; }
  // The right pane as a second card (card_pane.h).
  CardPane* SecondCard() const { return cardPane_; }

 protected:
  // Everything that waits for the user goes through these, so tests can answer them.
  virtual bool Confirm(const QString& question);
  virtual void Warn(const QString& text);
  virtual void Complete(const QString& text);
  virtual int AskCardKind();
  // The save dialog of a backup: a file path, or empty when cancelled.
  virtual QString ChooseBackupFile(const QString& folder, const QString& fileName, const QString& filter);
  // The file pick dialog of an upload: the chosen save file, or empty when cancelled. mode is
  // the card kind (SelectForm::kPs1File / kPs2Archive).
  virtual QString PickUploadFile(int mode, const QString& prompt);
  // The edit window's questions and messages.
  virtual EditPrompts& EditWindowPrompts();
  // Shows the edit window / the icon view modally.
  virtual void RunEditWindow(TEditWin& window);
  virtual void RunIconView(TPS2IconShow& view);
  virtual void RunPs1IconView(QDialog& view);
  // The file dialog of File > Open card image: a path, or empty when cancelled.
  virtual QString ChooseCardImage();
  // An information box, and a plain box without an icon.
  virtual void Inform(const QString& text);
  virtual void Say(const QString& text);
  // Where the tool libraries are looked for, in order.
  virtual QStringList ToolFolders() const;
  // The mail's recipient, asked each time and remembered; nothing when cancelled.
  virtual std::optional<QString> AskMailRecipient();
  // The tool buttons' tips in the language, and Calculator only when its library is there.
  void ApplyToolButtons();

  void closeEvent(QCloseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

  // One card action at a time: the card libraries let the event loop run, so while an
  // action runs every other one is held off. The adapter is closed when it ends, whichever
  // way it ends. Every action starts with one and returns when Started() is false.
  class Operation {
   public:
    explicit Operation(MainWindow& window);
    ~Operation();
    Operation(const Operation&) = delete;
    Operation& operator=(const Operation&) = delete;
    bool Started() const { return started_; }

   private:
    MainWindow& window_;
    bool started_;
  };

  // IsOpen, else OpenDevice; true when the adapter is open afterwards.
  bool OpenAdapter();
  void CloseAdapter();
  // The selected row of each list, or -1 unless exactly one item is selected.
  int SelectedCardRow() const;
  int SelectedPcRow() const;
  // Every selected row of each list, in list order.
  std::vector<int> SelectedCardRows() const;
  std::vector<int> SelectedPcRows() const;

 private:
  void ShowCardIcon(QLabel* shown);
  void NoCardState();
  void SetCardName(const QString& name);
  void SavertableViewChange();
  void ListViewChange();
  // The card may have been swapped since it was listed (the adapter is closed between
  // actions): before a change or a backup its tables are read again from the card now in the
  // adapter, and a card of another kind is left alone. False when it cannot be used.
  bool ReadCardAgain();
  bool UploadArchive(const QString& path);
  // The card kind of the listed card's volume (1 PS1, 2 PS2; 0 without one).
  int VolumeKind() const;
  // A failed card step that no message has explained yet is explained with the volume's
  // reason, so nothing fails silently.
  void ExplainFailure(int reportsBefore);
  // The card save in the given format, written safely to path; false when reported.
  bool WriteSaveFile(const Save& save, const SaveFormat& format, const QString& path, QString* failure);
  void SetControlsHeld(bool held);
  // Open's findings in the user's terms: why the adapter, the card or its image cannot be used.
  void ExplainNoCard(bool adapterOpened);
  // A card Open could not read: says why and offers Format for that card kind.
  void OfferFormat(memdeck::CardKind kind, const QString& why, bool unformatted);
  // Writes a fresh file system through the card port; false when reported.
  bool WriteFreshCard(memdeck::CardKind kind);
  // The saves of the given card rows, one after the other under one progress bar.
  void BackupRows(const std::vector<int>& rows);
  void UploadFiles(const QStringList& paths);
  // A batch maps the card libraries' own progress ranges into its share of one bar.
  void BeginBatch(int count);
  void NextInBatch();
  void EndBatch();
  void ShowBatchProgress();
  void InstallShortcuts();
  void BuildFileMenu();

  QString exeDir_;
  std::unique_ptr<Adapter> adapter_;
  AdapterSession session_;
  std::unique_ptr<CardVolume> volume_;
  int reports_ = 0;  // messages and errors shown, for ExplainFailure
  Language language_ = Language::English;
  int cardKind_ = 0;
  int cardType_ = 1;  // command set of a parallel adapter last chosen
  int64_t freeKBytes_ = 0;
  bool busy_ = false;
  bool cardOpened_ = false;
  std::vector<CardSave> cardSaves_;
  QVector<PcItem> pcItems_;
  QPoint dragOffset_;

  SaveList* savertableview_;
  SaveList* listView_;
  VProgressBar* progress_;
  QLabel* cardName_;
  QLabel* cardName2_;
  QLabel* size_;
  QLabel* label1_;
  QLabel* gameName_;
  QLabel* ps2Image_;
  QLabel* ps1Image_;
  QLabel* image2_;
  QLabel* normalImage_;
  QLabel* usbImage_;
  QLabel* ecp_;
  QPushButton* catalog_;
  QPushButton* appendSaver_;
  QPushButton* backupSaver_;
  QPushButton* deleteSaver_;
  QPushButton* editSaver_;
  QPushButton* sendMail_;
  QPushButton* format1_;
  QPushButton* calculatorButton_;
  QPushButton* editorButton_;
  QPushButton* quit_;
  QToolButton* minim_;
  QToolButton* quit1_;
  QToolButton* pcToPs_;
  QToolButton* psToPc_;
  NoticeWindow* notice_;
  CompletionDialog* completion_;
  SelectForm* selectForm_;
  bool saveButtonsOn_ = false;
  bool format1On_ = false;
  memdeck::CardKind formatKind_ = memdeck::CardKind::Ps2;  // the card Format writes
  QLabel* kindLabel_ = nullptr;
  QToolButton* fileMenu_ = nullptr;
  QLabel* background_ = nullptr;
  QImage backgroundImage_;
  QWidget* grip_ = nullptr;
  std::vector<std::pair<QPointer<QWidget>, QRect>> baseGeometry_;  // at the skin's own size
  // The device setting before the first card image was opened; nothing while none is open.
  std::optional<std::optional<QByteArray>> deviceBeforeImage_;
  // While Open reads a card, the card libraries' reports are kept for Open's own message.
  bool collecting_ = false;
  QStringList collected_;
  int batchCount_ = 0;  // 0: no batch; the bar shows the libraries' ranges as they set them
  int batchDone_ = 0;
  int partMin_ = 0, partMax_ = 0, partPos_ = 0;

  void LaunchTool(const QString& fileName);
  // What is said when the icon view of saveName was not shown.
  void ReportIconView(IconViewResult result, const QString& saveName);
  TSendMail sendMail1_;
  DialogEditPrompts editPrompts_;
  TPS2IconShow* iconShow_ = nullptr;
  TEditSearchForm* editSearch_ = nullptr;

  // ---- details view, card icons and card tools (main_window_tools.cpp) ----
 public:
  // The details lists in place of the icon lists; remembered in the settings.
  void SetDetailsView(bool on);
  bool DetailsViewOn() const { return detailsOn_; }
  SaveDetailsView* CardDetails() const { return cardDetails_; }
  SaveDetailsView* PcDetails() const { return pcDetails_; }
  // File menu: the whole card to an image file and back, and the card's check with repair.
  void DumpCardClick();
  void RestoreCardClick();
  void CheckCardClick();
  // Draws the card list's PS2 icons still waiting, one after the other (the list draws them
  // a tick at a time once it shows); false when one had to wait for a card action.
  bool RenderPendingIcons();
  int PendingIcons() const { return static_cast<int>(pendingIcons_.size()); }
  QString IconCacheFolder() const;
  // Where the copy of a card taken before a repair goes.
  QString CardCopiesFolder() const;

 protected:
  // The file dialogs of Dump and Restore: a path, or empty when cancelled.
  virtual QString ChooseDumpFile(memdeck::CardKind kind);
  virtual QString ChooseRestoreFile(memdeck::CardKind kind);

 private:
  void SetUpTools();
  // Opens the adapter and identifies its card; says why not (and gives nothing) when it cannot.
  std::optional<memdeck::CardKind> CardInAdapter();
  void AddToolActions(QMenu* menu);
  void ApplyToolLanguage();
  void InstallDetailsShortcuts();
  // The card list's icons: from the icon cache where known, else drawn after the list shows.
  void UseCardIcons();
  bool RenderNextIcon();
  void ScheduleIcons(int delayMs);
  void RefreshCardDetails();
  void RefreshPcDetails();
  // The overwrite the card has no room for while it holds both saves: the old save goes to a
  // new file in the library first (said before anything is erased), then it is replaced.
  bool ReplaceWithLibraryBackup(const Save& save);
  // The whole card as an image file of the kind the path's extension names; empty or why not.
  QString WriteCardImage(memdeck::CardKind kind, const std::vector<uint8_t>& card, const QString& path, bool replace);

  bool detailsOn_ = false;
  SaveDetailsView* cardDetails_ = nullptr;
  SaveDetailsView* pcDetails_ = nullptr;
  std::unique_ptr<SaveIconCache> iconCache_;
  std::vector<std::pair<std::string, std::string>> pendingIcons_;  // save name, icon key
  bool iconTickQueued_ = false;
  // The second card works on the window's card, lists and batch progress as its own actions do.
  friend class CardPane;
  CardPane* cardPane_ = nullptr;  // a child of the window
};

}  // namespace memdeck::ui
