#include "ui/ShopListCommands.h"

#include <QFile>
#include <QItemSelectionModel>

#include <fstream>
#include <iterator>

#include "gifts/GiftRuns.h"
#include "ui/ReportList.h"
#include "ui/Services.h"
#include "ui/TaskControl.h"
#include "data/TimeText.h"
#include "text/Encoding.h"

// The resources live in a static library, where nothing else would pull their registration in.
static void RegisterPackagedResources() {
  // The static local makes the registration run once, on the first call. The function sits outside
  // the namespace because Q_INIT_RESOURCE cannot be used inside one.
  static const bool registered = [] {
    Q_INIT_RESOURCE(resources);
    return true;
  }();
  (void)registered;
}

namespace ravo {
namespace {

// The caption the form gives the filter, followed by the pattern the toolkit reads: a file dialog
// only takes the pattern from ASCII parentheses, and without it no file would be listed.
constexpr char kTextFileFilter[] = "文本文件（*.txt）(*.txt)";
constexpr char kPackagedResource[] = ":/packaged-shops.json";

void AddImportedRows(int kind, const std::vector<std::string>& ids, ReportListModel* model) {
  std::vector<QStringList> rows;
  rows.reserve(ids.size());
  // Numbering continues from the rows present: with 5 rows in the list, three new ids get 6, 7 and
  // 8.
  int number = model->RowCount();
  for (const std::string& id : ids) {
    ++number;
    // The id is the second cell in both layouts, which OpenSelectedShop relies on. Gift rows also
    // get an empty third cell and a waiting status in the fourth.
    if (kind == kGiftShops)
      rows.push_back({QString::number(number), QString::fromStdString(id), QString(), QStringLiteral("等待获取")});
    else
      rows.push_back({QString::number(number), QString::fromStdString(id)});
  }
  model->AddRows(std::move(rows));
}

// Ids that are not numbers are left out of the list; the import's message says how many.
QString SkippedIdsNote(std::size_t skipped) {
  if (skipped == 0) return {};
  return QStringLiteral("，跳过") + QString::number(skipped) + QStringLiteral("个不是数字的店铺ID");
}

void ImportText(int kind, const std::string& text, const char* noShopMessage, ReportListView* list,
                const Services& services, QWidget* messageParent, GiftProgress* progress) {
  // Tested before ImportShopList because that call clears the gift list first; text without a shop
  // must not cost the user the rows already there.
  if (!ShopQuickTest(kind, services.hosts.Host(HostRole::MallHost), text)) {
    services.messages->Show(messageParent, QString::fromUtf8(noShopMessage), QStringLiteral("提示信息"),
                            MessageButtons::Ok);
    return;
  }
  ImportShopList(kind, text, list, services, progress);
}

}  // namespace

std::string PackagedShopData() {
  RegisterPackagedResources();
  QFile file(QString::fromLatin1(kPackagedResource));
  // An empty result stands for a resource that could not be opened.
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll().toStdString();
}

int ImportShopList(int kind, const std::string& text, ReportListView* list, const Services& services,
                   GiftProgress* progress) {
  ReportListModel* model = list->Model();
  if (kind == kGiftShops) {
    model->Clear();
    list->SetColumnWidth(kGiftTimeColumn, kGiftTimeWidth);
    if (progress != nullptr) progress->resumeRow = 1;
  }
  const ImportedShopIds found = ShopIdsInText(kind, services.hosts.Host(HostRole::MallHost), text);
  const std::vector<std::string>& ids = found.ids;
  AddImportedRows(kind, ids, model);
  if (kind == kGiftShops) {
    if (model->RowCount() > kGiftRowsWithoutScrollBar) list->SetColumnWidth(kGiftTimeColumn, kGiftTimeWidthScrolled);
  } else if (model->RowCount() > kSignInRowsWithoutScrollBar) {
    list->SetColumnWidth(kSignInResultColumn, kSignInResultWidthScrolled);
  }
  const int added = static_cast<int>(ids.size());
  if (added > 0 || found.skipped > 0)
    services.messages->Show(nullptr, QStringLiteral("数据处理完毕，共插入") + QString::number(added) +
                                         QStringLiteral("条有效数据") + SkippedIdsNote(found.skipped),
                            QStringLiteral("信息："), MessageButtons::Ok);
  return added;
}

void ImportShopFile(int kind, ReportListView* list, const Services& services, QWidget* messageParent,
                    GiftProgress* progress) {
  const QString path = services.files->OpenFile(messageParent, QString(), QString::fromUtf8(kTextFileFilter));
  // Cancelling the dialog ends the import without a message and leaves the list as it was.
  if (path.isEmpty()) return;
  std::string bytes;
  QFile file(path);
  if (file.open(QIODevice::ReadOnly)) bytes = file.readAll().toStdString();
  // An unreadable file has no shop in it either; the message says so.
  ImportText(kind, ImportedFileText(bytes), "文件内未发现有效京东店铺地址", list, services, messageParent,
             progress);
}

void ImportShopClipboard(int kind, ReportListView* list, const Services& services, QWidget* messageParent,
                         GiftProgress* progress) {
  ImportText(kind, services.clipboard->Text().toStdString(), "剪辑板内未发现有效京东店铺地址", list, services,
             messageParent, progress);
}

void ImportPackagedShops(ReportListView* list, const Services& services, QWidget* messageParent) {
  ReportListModel* model = list->Model();
  const PackagedShops packaged = ParsePackagedShops(PackagedShopData());
  const std::vector<PackagedShop>& shops = packaged.shops;
  std::vector<QStringList> rows;
  rows.reserve(shops.size());
  int number = model->RowCount();
  for (const PackagedShop& shop : shops)
    rows.push_back({QString::number(++number), QString::fromStdString(shop.shopId), QString::fromStdString(shop.prize),
                    QStringLiteral("等待领取"), QString::fromStdString(TimestampToDateText(shop.dateline))});
  model->AddRows(std::move(rows));
  services.messages->Show(messageParent, QStringLiteral("本地数据导入成功") + SkippedIdsNote(packaged.skipped),
                          QStringLiteral("提示信息"), MessageButtons::Ok);
}

void ClearShopList(int kind, ReportListView* list, GiftProgress* progress) {
  list->Model()->Clear();
  if (kind == kGiftShops) {
    // An empty list has no scroll bar, so the column gets back the width that an import may have
    // reduced.
    list->SetColumnWidth(kGiftTimeColumn, kGiftTimeWidth);
    if (progress != nullptr) progress->resumeRow = 1;
  } else {
    list->SetColumnWidth(kSignInResultColumn, kSignInResultWidth);
  }
}

void OpenSelectedShop(int kind, ReportListView* list, const Services& services) {
  const QModelIndexList selected = list->selectionModel()->selectedRows();
  if (selected.isEmpty()) return;
  // Column 0 holds only the running number; the shop id is in column 1.
  const std::string id = list->Model()->CellText(selected.first().row(), 1).toStdString();
  // The id is encoded because it comes from list text and becomes part of a URL path.
  const std::string path = std::string(ShopPagePrefix(kind)) + UrlValue(id) + ".html";
  services.urls->Open(QString::fromStdString(services.hosts.Url("https", HostRole::MallHost, path)));
}

}  // namespace ravo
