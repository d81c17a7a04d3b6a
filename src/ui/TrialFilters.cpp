// The filters of the trial list and the account's records of applied trials, all on the window
// thread.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include <limits>
#include <string>
#include <vector>

#include "ui/ReportList.h"
#include "ui/Services.h"
#include "ui/TaskControl.h"
#include "data/TextNumber.h"
#include "data/TimeText.h"
#include "http/TextHelpers.h"
#include "records/RecordStores.h"
#include "trials/TrialApi.h"
#include "ui/TrialTab.h"
#include "ui/TrialTabShared.h"

namespace ravo {

namespace {

constexpr std::int64_t kDayMs = 86400000;

std::int64_t CellNumber(const ReportListModel& model, int row, int column) {
  return TextToInt(model.CellText(row, column).toStdString());
}

// Visits the rows first to last and removes those the test picks; a removal does not skip the row
// after it. Returns how many went.
template <typename Test>
int RemoveRows(ReportListModel& model, Test removes) {
  int removed = 0;
  for (int row = 0; row < model.RowCount();) {
    if (removes(row)) {
      model.RemoveRow(row);
      ++removed;
    } else {
      ++row;
    }
  }
  return removed;
}

// now + days × one day, held at the ends of the 64-bit range rather than wrapping round.
std::int64_t DeadlineMs(std::int64_t nowMs, std::int64_t days) {
  std::int64_t span = 0;
  std::int64_t deadline = 0;
  if (__builtin_mul_overflow(days, kDayMs, &span) || __builtin_add_overflow(nowMs, span, &deadline))
    return days < 0 ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
  return deadline;
}

}  // namespace

void TrialTab::ConnectFilters() {
  connect(按钮_试用过滤关键词, &QPushButton::clicked, this, [this] { RunFilters(); });
  connect(按钮_过滤已申请试用, &QPushButton::clicked, this, [this] { FilterApplied(); });
  connect(按钮_试用清除本地记录, &QPushButton::clicked, this, [this] { ClearAppliedRecords(); });
}

void TrialTab::RunFilters() {
  MessageBoxes& messages = *environment_.services->messages;
  const QString title = QString::fromUtf8(kPromptTitle);
  ReportListModel& model = *超级列表框_试用->Model();
  if (model.RowCount() == 0) {
    ShowMessage(messages, environment_.messageParent, QStringLiteral("请先获取试用数据再进行筛选"), title);
    return;
  }

  int byKeyword = 0;
  if (选择框_关键词筛选->isChecked()) {
    const std::string typed = 编辑框_试用过滤词->text().toStdString();
    std::string bare = typed;
    RemoveSpaces(bare);
    if (!bare.empty() && bare != kKeywordPlaceholder) {
      std::vector<std::string> keywords;
      for (std::string_view piece : typed.find('|') != std::string::npos ? SplitText(typed, "|")
                                                                           : std::vector<std::string_view>{typed})
        // An empty piece ("手机||耳机", a "|" at the start) would match every name; it is no keyword.
        if (!piece.empty()) keywords.emplace_back(piece);
      byKeyword = RemoveRows(model, [&](int row) {
        const std::string name = model.CellText(row, kTrialColumnName).toStdString();
        bool matches = false;
        for (const std::string& keyword : keywords) matches = matches || name.find(keyword) != std::string::npos;
        // The mode is read for every row, as the user may switch it while the filter runs.
        const bool keep = 组合框_关键词筛选->currentIndex() == 0;
        return keep ? !matches : matches;
      });
    }
  }

  int byDays = 0;
  if (选择框_时间筛选->isChecked()) {
    const std::int64_t deadline =
        DeadlineMs(TextToInt(TimestampText()), TextToInt(编辑框_时间筛选->text().toStdString()));
    byDays = RemoveRows(model, [&](int row) { return CellNumber(model, row, kTrialColumnEnd) > deadline; });
  }

  int byCount = 0;
  if (选择框_份数筛选->isChecked()) {
    const std::int64_t minimum = TextToInt(编辑框_份数筛选->text().toStdString());
    byCount = RemoveRows(model, [&](int row) { return CellNumber(model, row, kTrialColumnCount) < minimum; });
  }

  const int total = byKeyword + byDays + byCount;
  if (total == 0) {
    ShowMessage(messages, environment_.messageParent, QStringLiteral("本次筛选未发现符合过滤条件的试用商品"), title);
    return;
  }
  QString summary;
  if (byKeyword > 0) summary += QStringLiteral("本次关键词过滤共删除[%1]条数据\r\n").arg(byKeyword);
  if (byDays > 0) summary += QStringLiteral("本次按天数过滤共删除[%1]条数据\r\n").arg(byDays);
  if (byCount > 0) summary += QStringLiteral("本次按份数过滤共删除[%1]条数据\r\n").arg(byCount);
  summary += QStringLiteral("总删除记录数为[%1]条数据").arg(total);
  ShowMessage(messages, environment_.messageParent, summary, title);
}

void TrialTab::CheckPriceRange() {
  const QString high = 编辑框_试用价格最高->text();
  if (high.isEmpty()) return;
  if (TextToInt(high.toStdString()) < TextToInt(编辑框_试用价格最低->text().toStdString())) {
    ShowMessage(*environment_.services->messages, environment_.messageParent,
                QStringLiteral("请填入一个大于最低价格的数值"), QString::fromUtf8(kPromptTitle));
    编辑框_试用价格最高->clear();
  }
}

void TrialTab::FilterApplied() {
  MessageBoxes& messages = *environment_.services->messages;
  if (超级列表框_试用->Model()->RowCount() == 0) {
    ShowMessage(messages, environment_.messageParent, QStringLiteral("请先获取试用列表再进行操作"),
                QStringLiteral("信息框"));
    return;
  }
  const QString title = QString::fromUtf8(kPromptTitle);
  RecordStores* records = TrialRecords();
  if (records == nullptr) {
    ShowMessage(messages, environment_.messageParent, QStringLiteral("本地记录中未发现已申请条目或未登陆帐号"), title);
    return;
  }
  ReportListModel& model = *超级列表框_试用->Model();
  const int removed = RemoveRows(model, [&](int row) {
    const std::int64_t id = CellNumber(model, row, kTrialColumnActivity);
    return id > 0 && records->HasTrial(id);
  });
  ShowMessage(messages, environment_.messageParent,
              removed > 0 ? QStringLiteral("共过滤过%1条已申请试用").arg(removed)
                          : QStringLiteral("本地记录中未发现已申请条目"),
              title);
}

// The one gate to the trial records: callers get either an open store or null and need no further
// test. The pointer is borrowed from the environment, not owned.
RecordStores* TrialTab::TrialRecords() const {
  RecordStores* records = environment_.records;
  return records != nullptr && records->TrialStoreOpen() ? records : nullptr;
}

// Does nothing, without a message, when no trial store is open. Rows already in the list stay as
// they are.
void TrialTab::ClearAppliedRecords() {
  if (RecordStores* records = TrialRecords()) records->ClearTrials();
}

void TrialTab::RecordApplication(const std::string& activityId, const std::string& status) {
  if (status != kApplySucceeded && status != kApplyRepeated) return;
  RecordStores* records = TrialRecords();
  const std::int64_t id = TextToInt(activityId);
  // A row without a numeric id names no trial the store could hold.
  if (records != nullptr && id > 0) records->AddTrial(id);
}

}  // namespace ravo
