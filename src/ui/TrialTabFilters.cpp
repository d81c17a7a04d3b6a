// The filters of the trial list and the account's records of applied trials, on the window thread.
// The core says which offers go; the rows and the typed offers go together here.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>
#include <string>
#include <vector>

#include "data/TextNumber.h"
#include "data/TimeText.h"
#include "records/RecordStores.h"
#include "trials/TrialFilters.h"
#include "ui/ReportList.h"
#include "ui/Services.h"
#include "ui/TrialTab.h"

namespace ravo {

void TrialTab::ConnectFilters() {
  connect(按钮_试用过滤关键词, &QPushButton::clicked, this, [this] { RunFilters(); });
  connect(按钮_过滤已申请试用, &QPushButton::clicked, this, [this] { FilterApplied(); });
  connect(按钮_试用清除本地记录, &QPushButton::clicked, this, [this] { ClearAppliedRecords(); });
}

void TrialTab::RunFilters() {
  const QString title = QStringLiteral("提示信息");
  if (offers_.empty()) {
    Tell(QStringLiteral("请先获取试用数据再进行筛选"), title);
    return;
  }
  TrialFilterSettings settings;
  settings.keywordOn = 选择框_关键词筛选->isChecked();
  settings.keepMatches = 组合框_关键词筛选->currentIndex() == 0;
  settings.keywords = 编辑框_试用过滤词->text().toStdString();
  settings.daysOn = 选择框_时间筛选->isChecked();
  settings.days = TextToInt(编辑框_时间筛选->text().toStdString());
  settings.countOn = 选择框_份数筛选->isChecked();
  settings.minimumCount = TextToInt(编辑框_份数筛选->text().toStdString());
  const TrialFilterResult result = FilterTrialOffers(offers_, settings, TextToInt(TimestampText()));
  RemoveRows(result.removed);
  Tell(QString::fromStdString(TrialFilterSummary(result)), title);
}

void TrialTab::CheckPriceRange() {
  const QString high = 编辑框_试用价格最高->text();
  if (high.isEmpty()) return;
  if (TextToInt(high.toStdString()) < TextToInt(编辑框_试用价格最低->text().toStdString())) {
    Tell(QStringLiteral("请填入一个大于最低价格的数值"), QStringLiteral("提示信息"));
    编辑框_试用价格最高->clear();
  }
}

void TrialTab::FilterApplied() {
  if (offers_.empty()) {
    Tell(QStringLiteral("请先获取试用列表再进行操作"), QStringLiteral("信息框"));
    return;
  }
  const QString title = QStringLiteral("提示信息");
  RecordStores* records = TrialRecords();
  if (records == nullptr) {
    Tell(QStringLiteral("本地记录中未发现已申请条目或未登陆帐号"), title);
    return;
  }
  const std::vector<bool> applied = AppliedTrialOffers(offers_, *records);
  const auto removed = std::count(applied.begin(), applied.end(), true);
  RemoveRows(applied);
  Tell(removed > 0 ? QStringLiteral("共过滤过%1条已申请试用").arg(removed)
                   : QStringLiteral("本地记录中未发现已申请条目"),
       title);
}

RecordStores* TrialTab::TrialRecords() const {
  RecordStores* records = environment_.records;
  return records != nullptr && records->TrialStoreOpen() ? records : nullptr;
}

void TrialTab::ClearAppliedRecords() {
  if (RecordStores* records = TrialRecords()) records->ClearTrials();
}

}  // namespace ravo
