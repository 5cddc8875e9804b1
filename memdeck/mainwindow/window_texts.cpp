#include "memdeck/mainwindow/window_texts.h"

#include <iterator>
#include <cstddef>

namespace memdeck::ui {
namespace {

// Columns English, Simplified Chinese, Traditional Chinese, Japanese; rows in ToolText order.
constexpr std::string_view kToolTexts[][4] = {
    {"Details view", "详细信息视图", "詳細資料檢視", "詳細表示"},
    {"Name", "名称", "名稱", "名前"},
    {"Title", "标题", "標題", "タイトル"},
    {"Size", "大小", "大小", "サイズ"},
    {"Date", "日期", "日期", "日付"},
    {"Format", "格式", "格式", "形式"},
    {"Dump card to image...", "将记忆卡转储为映像...", "將記憶卡轉存為映像...", "カードをイメージに保存..."},
    {"Restore card from image...", "从映像还原记忆卡...", "從映像還原記憶卡...", "イメージからカードを復元..."},
    {"Check card", "检查记忆卡", "檢查記憶卡", "カードを検査"},
    {"The whole card was copied to %1.",
      "整张记忆卡已复制到 %1。",
      "整張記憶卡已複製到 %1。",
      "カード全体を %1 に保存しました。"},
    {"The card could not be copied to an image: %1",
      "无法将记忆卡复制为映像：%1",
      "無法將記憶卡複製為映像：%1",
      "カードをイメージに保存できませんでした: %1"},
    {"Replace everything on the %1 with the image %2? Every save now on the card is lost.",
      "要用映像 %2 替换%1上的全部内容吗？记忆卡上现有的所有存档都将丢失。",
      "要用映像 %2 取代%1上的全部內容嗎？記憶卡上現有的所有存檔都將遺失。",
      "%1の内容をすべてイメージ %2 で置き換えますか? 今カードにあるセーブデータはすべて失われます。"},
    {"The card was restored from %1.",
      "已从 %1 还原记忆卡。",
      "已從 %1 還原記憶卡。",
      "%1 からカードを復元しました。"},
    {"The card was not restored from %1: %2",
      "未能从 %1 还原记忆卡：%2",
      "未能從 %1 還原記憶卡：%2",
      "%1 からカードを復元できませんでした: %2"},
    {"%1 is not an image of a card like the %2 in the adapter.",
      "%1 不是与读卡器中的%2同类的记忆卡映像。",
      "%1 不是與讀卡器中的%2同類的記憶卡映像。",
      "%1 はアダプターの%2と同じ種類のカードのイメージではありません。"},
    {"The card was checked and is sound. %1 KB free.",
      "记忆卡检查完毕，没有发现问题。剩余 %1 KB。",
      "記憶卡檢查完畢，沒有發現問題。剩餘 %1 KB。",
      "カードを検査しました。問題はありません。空き %1 KB。"},
    {"The card check found %1 problem(s):\n%2\n\nRepair the card? A copy of the whole card as it is now is kept first.",
      "记忆卡检查发现 %1 个问题：\n%2\n\n要修复记忆卡吗？修复前会先保存整张记忆卡现在的副本。",
      "記憶卡檢查發現 %1 個問題：\n%2\n\n要修復記憶卡嗎？修復前會先保存整張記憶卡現在的副本。",
      "カードの検査で %1 件の問題が見つかりました:\n%2\n\nカードを修復しますか? 修復の前に今のカード全体のコピーを保存します。"},
    {"The card could not be checked: %1",
      "无法检查记忆卡：%1",
      "無法檢查記憶卡：%1",
      "カードを検査できませんでした: %1"},
    {"The card was not repaired: its copy could not be made first: %1",
      "未修复记忆卡：无法先制作它的副本：%1",
      "未修復記憶卡：無法先製作它的副本：%1",
      "カードは修復されていません。先にコピーを作れませんでした: %1"},
    {"The card was repaired. A copy of the card as it was is in %1.\n%2",
      "记忆卡已修复。修复前的记忆卡副本在 %1。\n%2",
      "記憶卡已修復。修復前的記憶卡副本在 %1。\n%2",
      "カードを修復しました。修復前のカードのコピーは %1 にあります。\n%2"},
    {"The repair could not mend everything:\n%1\nA copy of the card as it was is in %2.",
      "修复未能解决所有问题：\n%1\n修复前的记忆卡副本在 %2。",
      "修復未能解決所有問題：\n%1\n修復前的記憶卡副本在 %2。",
      "修復できなかった問題があります:\n%1\n修復前のカードのコピーは %2 にあります。"},
    {"The card could not be repaired: %1\nA copy of the card as it was is in %2.",
      "无法修复记忆卡：%1\n修复前的记忆卡副本在 %2。",
      "無法修復記憶卡：%1\n修復前的記憶卡副本在 %2。",
      "カードを修復できませんでした: %1\n修復前のカードのコピーは %2 にあります。"},
    {"The card has no room for the old and the new %1 at once, so the old save was first backed up to %2 in the PC library.",
      "记忆卡没有空间同时容纳新旧 %1，因此已先将旧存档备份到电脑存档库中的 %2。",
      "記憶卡沒有空間同時容納新舊 %1，因此已先將舊存檔備份到電腦存檔庫中的 %2。",
      "カードに新旧の %1 を同時に置く空きがないため、先に古いセーブデータをPCライブラリーの %2 にバックアップしました。"},
    {"%1 was not replaced: the card has no room for the old and the new save at once, and the old one could not be backed up: %2",
      "未替换 %1：记忆卡没有空间同时容纳新旧存档，且旧存档无法备份：%2",
      "未取代 %1：記憶卡沒有空間同時容納新舊存檔，且舊存檔無法備份：%2",
      "%1 は置き換えられていません。カードに新旧のセーブデータを同時に置く空きがなく、古いセーブデータをバックアップできませんでした: %2"},
    {"The new %1 could not be written: %2\nThe old save is kept in %3.",
      "无法写入新的 %1：%2\n旧存档保存在 %3。",
      "無法寫入新的 %1：%2\n舊存檔保存在 %3。",
      "新しい %1 を書き込めませんでした: %2\n古いセーブデータは %3 にあります。"},
};
static_assert(std::size(kToolTexts) == kToolTextCount);

// Columns English, Simplified Chinese, Traditional Chinese, Japanese; rows in WindowText order.
constexpr std::string_view kTexts[][4] = {
    {"No card adapter was found. Connect the adapter, then press Open.",
      "没有找到记忆卡读卡器。请连接读卡器后按“更新目录”。",
      "沒有找到記憶卡讀卡器。請連接讀卡器後按「更新目錄」。",
      "メモリーカードアダプターが見つかりません。アダプターを接続してから「更新」を押してください。"},
    {"There is no memory card in the adapter. Insert a card, then press Open.",
      "读卡器中没有记忆卡。请插入记忆卡后按“更新目录”。",
      "讀卡器中沒有記憶卡。請插入記憶卡後按「更新目錄」。",
      "アダプターにメモリーカードが入っていません。カードを入れてから「更新」を押してください。"},
    {"The card image %1 cannot be read: %2",
      "无法读取记忆卡映像 %1：%2",
      "無法讀取記憶卡映像 %1：%2",
      "カードイメージ %1 を読み込めません: %2"},
    {"The memory card is not formatted. Press Format to make it usable.",
      "记忆卡尚未格式化。请按“格式化”后使用。",
      "記憶卡尚未格式化。請按「格式化」後使用。",
      "メモリーカードはフォーマットされていません。「フォーマット」を押すと使えるようになります。"},
    {"The card's file system is damaged:\n%1\nFormat makes the card usable again but erases every save on it.",
      "记忆卡的文件系统已损坏：\n%1\n格式化可使记忆卡恢复可用，但会删除其中所有存档。",
      "記憶卡的檔案系統已損壞：\n%1\n格式化可使記憶卡恢復可用，但會刪除其中所有存檔。",
      "メモリーカードのファイルシステムが壊れています:\n%1\nフォーマットすると使えるようになりますが、すべてのセーブデータが消去されます。"},
    {"Format the %1? Every save on it is erased.",
      "要格式化%1吗？其中所有存档都将被删除。",
      "要格式化%1嗎？其中所有存檔都將被刪除。",
      "%1をフォーマットしますか? すべてのセーブデータが消去されます。"},
    {"The card is formatted and ready to use.",
      "记忆卡已格式化，可以使用。",
      "記憶卡已格式化，可以使用。",
      "メモリーカードをフォーマットしました。すぐに使えます。"},
    {"%1 is not a save file this program can read.",
      "%1 不是本程序可读取的存档文件。",
      "%1 不是本程式可讀取的存檔檔案。",
      "%1 はこのプログラムで読み込めるセーブファイルではありません。"},
    {"%1 file(s) copied to the PC library.",
      "已将 %1 个文件复制到电脑存档库。",
      "已將 %1 個檔案複製到電腦存檔庫。",
      "%1 個のファイルをPCライブラリーにコピーしました。"},
    {"%1 of %2 saves could not be transferred.",
      "%2 个存档中有 %1 个未能传送。",
      "%2 個存檔中有 %1 個未能傳送。",
      "%2 個中 %1 個のセーブデータを転送できませんでした。"},
    {"File", "文件", "檔案", "ファイル"},
    {"Open card image...", "打开记忆卡映像...", "開啟記憶卡映像...", "カードイメージを開く..."},
    {"Close card image", "关闭记忆卡映像", "關閉記憶卡映像", "カードイメージを閉じる"},
    {"Card images", "记忆卡映像", "記憶卡映像", "カードイメージ"},
};
// Every text has its row: a row left out would show as an empty message.
static_assert(std::size(kTexts) == kWindowTextCount);

}  // namespace

std::string_view ToolTextFor(Language language, ToolText text) {
  return kToolTexts[static_cast<std::size_t>(text)][static_cast<std::size_t>(language)];
}

std::string_view WindowTextFor(Language language, WindowText text) {
  return kTexts[static_cast<std::size_t>(text)][static_cast<std::size_t>(language)];
}

}  // namespace memdeck::ui
