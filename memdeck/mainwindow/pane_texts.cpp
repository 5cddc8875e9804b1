#include "memdeck/mainwindow/pane_texts.h"

#include <cstddef>
#include <iterator>

namespace memdeck::ui {
namespace {

// Columns English, Simplified Chinese, Traditional Chinese, Japanese; rows in PaneText order.
constexpr std::string_view kTexts[][4] = {
    {"Right pane", "右侧窗格", "右側窗格", "右側の表示"},
    {"Card image on the right...", "在右侧打开记忆卡映像...", "在右側開啟記憶卡映像...", "右側にカードイメージを開く..."},
    {"Adapter on the right", "右侧使用读卡器", "右側使用讀卡器", "右側にアダプターのカード"},
    {"USB adapter", "USB 读卡器", "USB 讀卡器", "USBアダプター"},
    {"Parallel-port adapter", "并口读卡器", "並列埠讀卡器", "パラレルポートアダプター"},
    {"PS3 Memory Card Adaptor", "PS3 记忆卡适配器", "PS3 記憶卡轉接器", "PS3 メモリーカードアダプター"},
    {"Other device...", "其他设备...", "其他裝置...", "その他のデバイス..."},
    {"Device name (for example memcarduino:/dev/ttyUSB0 or parport:/dev/parport1):",
     "设备名称（例如 memcarduino:/dev/ttyUSB0 或 parport:/dev/parport1）：",
     "裝置名稱（例如 memcarduino:/dev/ttyUSB0 或 parport:/dev/parport1）：",
     "デバイス名（例: memcarduino:/dev/ttyUSB0 または parport:/dev/parport1）:"},
    {"PC library on the right", "右侧显示电脑存档库", "右側顯示電腦存檔庫", "右側にPCライブラリーを表示"},
    {"Compare the two cards", "比较两张记忆卡", "比較兩張記憶卡", "2枚のカードを比較"},
    {"The right pane cannot show %1: it is (or may be) the card in the left pane.",
     "右侧不能显示 %1：它是（或可能是）左侧的记忆卡。",
     "右側不能顯示 %1：它是（或可能是）左側的記憶卡。",
     "%1 は右側に表示できません: 左側のカードと同じ（またはその可能性がある）カードです。"},
    {"The card on the right cannot be read: %1",
     "无法读取右侧的记忆卡：%1",
     "無法讀取右側的記憶卡：%1",
     "右側のカードを読み込めません: %1"},
    {"A %1 save cannot be written to a %2 card: saves are copied between cards of the same kind.",
     "%1 存档不能写入 %2 记忆卡：只能在同类记忆卡之间复制存档。",
     "%1 存檔不能寫入 %2 記憶卡：只能在同類記憶卡之間複製存檔。",
     "%1 のセーブデータは %2 のカードに書き込めません: コピーは同じ種類のカードの間でのみできます。"},
    {"The card on the left is not the card listed. Open it again.",
     "左侧的记忆卡不是列出的那张。请重新打开。",
     "左側的記憶卡不是列出的那張。請重新開啟。",
     "左側のカードが一覧のカードではありません。もう一度開いてください。"},
    {"The card on the right is not the card listed. Open it again.",
     "右侧的记忆卡不是列出的那张。请重新打开。",
     "右側的記憶卡不是列出的那張。請重新開啟。",
     "右側のカードが一覧のカードではありません。もう一度開いてください。"},
    {"The copy of %1 does not read back as the original; the original stays on its card.",
     "%1 的副本读回后与原存档不一致；原存档保留在原来的记忆卡上。",
     "%1 的副本讀回後與原存檔不一致；原存檔保留在原來的記憶卡上。",
     "%1 のコピーを読み戻すと元と一致しません。元のセーブデータは元のカードに残っています。"},
    {"%1 changed on its card after it was copied, so it was not deleted there.",
     "%1 在复制后于原来的记忆卡上发生了变化，因此未删除。",
     "%1 在複製後於原來的記憶卡上發生了變化，因此未刪除。",
     "%1 はコピーの後に元のカードで変更されたため、削除しませんでした。"},
    {"%1 was copied, but it could not be deleted from its card: %2",
     "%1 已复制，但无法从原来的记忆卡上删除：%2",
     "%1 已複製，但無法從原來的記憶卡上刪除：%2",
     "%1 はコピーしましたが、元のカードから削除できませんでした: %2"},
    {"%1 save(s) copied.", "已复制 %1 个存档。", "已複製 %1 個存檔。", "%1 個のセーブデータをコピーしました。"},
    {"%1 save(s) moved.", "已移动 %1 个存档。", "已移動 %1 個存檔。", "%1 個のセーブデータを移動しました。"},
    {"%1 save(s) differ, %2 are only on the left card, %3 only on the right card.",
     "%1 个存档内容不同，%2 个仅在左侧记忆卡上，%3 个仅在右侧记忆卡上。",
     "%1 個存檔內容不同，%2 個僅在左側記憶卡上，%3 個僅在右側記憶卡上。",
     "%1 個のセーブデータが異なり、%2 個は左側のカードだけに、%3 個は右側のカードだけにあります。"},
    {"Differs from the save of this name on the other card",
     "与另一张记忆卡上同名的存档不同",
     "與另一張記憶卡上同名的存檔不同",
     "もう一方のカードの同じ名前のセーブデータと異なります"},
    {"Only on this card", "仅在此记忆卡上", "僅在此記憶卡上", "このカードだけにあります"},
    {"Copy the selected saves to the other card (hold Shift to move them)",
     "将所选存档复制到另一张记忆卡（按住 Shift 则移动）",
     "將所選存檔複製到另一張記憶卡（按住 Shift 則移動）",
     "選択したセーブデータをもう一方のカードにコピー（Shiftキーを押しながらで移動）"},
    {"The two cards are of different kinds (%1 and %2): they hold no saves in common.",
     "两张记忆卡类型不同（%1 和 %2）：没有共同的存档。",
     "兩張記憶卡類型不同（%1 和 %2）：沒有共同的存檔。",
     "2枚のカードは種類が異なります（%1 と %2）。共通のセーブデータはありません。"},
};
// Every text has its row: a row left out would show as an empty message.
static_assert(std::size(kTexts) == kPaneTextCount);

}  // namespace

std::string_view PaneTextFor(Language language, PaneText text) {
  return kTexts[static_cast<std::size_t>(text)][static_cast<std::size_t>(language)];
}

}  // namespace memdeck::ui
