#include "memdeck/mainwindow/captions.h"

#include <array>
#include <cstddef>

namespace memdeck::ui {
namespace {

// Columns English, Simplified Chinese, Traditional Chinese, Japanese; rows in Caption order.
constexpr std::array<std::array<std::string_view, 4>, kCaptionCount> kCaptions{{
    {{"Open", "更新目录", "更新目錄", "更新"}},
    {{"AppendSaver", "上载项目", "上載項目", "アップロード"}},
    {{"BackupSaver", "备份项目", "備份項目", "バックアップ"}},
    {{"DeleteSaver", "删除项目", "刪除項目", "削除"}},
    {{"EditSaver", "编辑项目", "編輯項目", "エディット"}},
    {{"MailSaver", "发送邮件", "發送郵件", "メール添付"}},
    {{"Exit", "退  出", "退  　出", "終了"}},
    {{"Format", "格式化", "格式化", "フォーマット"}},
    {{"Calculator", "计算器", "計算器", "計算單元"}},
    {{" Editor", "编辑器", "編輯器", "編輯單元"}},
    {{"KBytes Free", "KB剩余容量", "KB剩餘容量 ", "KBytes Free"}},
}};

}  // namespace

std::string_view CaptionFor(Language language, Caption caption) {
  return kCaptions[static_cast<std::size_t>(caption)][static_cast<std::size_t>(language)];
}

}  // namespace memdeck::ui
