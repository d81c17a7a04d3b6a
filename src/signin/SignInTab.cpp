/*
 * Builds a fixed-size tab around a list of shops and wires its buttons to the shared import
 * helpers and to a run that signs in at the shops row by row. The constructor only lays out the
 * widgets; Connect must follow before the buttons do anything, since it brings the services they
 * use. The run holds a guarded pointer to the tab and reaches the list through UiCall, checking
 * the pointer on each visit.
 */
#include "signin/SignInTab.h"

#include <algorithm>

#include <QLabel>
#include <QPushButton>

#include "app/ReportList.h"
#include "app/FormBuilder.h"
#include "app/Services.h"
#include "app/TaskControl.h"
#include "app/Widgets.h"
#include "gifts/ShopImport.h"
#include "http/PublisherService.h"
#include "signin/SignInApi.h"

namespace ravo {

using namespace form;

SignInTab::SignInTab(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("SignInTab"));
  setFixedSize(kWidth, kHeight);
  setFont(FormFont(font()));

  超级列表框_签到 = new ReportListView(QStringLiteral("超级列表框_签到"),
                                       {{QStringLiteral("ID"), 40},
                                        {QStringLiteral("店铺ID"), 100},
                                        {QStringLiteral("签到结果"), 388}},
                                       false, this);
  超级列表框_签到->setGeometry(0, 22, 529, 522);

  标签15 = Separator(this, "标签15", 535, 222, 161, 24);
  标签14 = Heading(this, "标签14", "导入签到店铺列表", 568, 231, 97, 16);
  按钮_签到剪辑板导入 = Button(this, "按钮_签到剪辑板导入", "剪辑板导入", 533, 254, 80, 26);
  按钮_签到文件导入 = Button(this, "按钮_签到文件导入", "从文件导入", 616, 254, 80, 26);
  标签16 = Separator(this, "标签16", 534, 277, 161, 24);
  标签4 = Heading(this, "标签4", "导入说明", 591, 286, 47, 16);
  标签3 = Label(this, "标签3",
                "导入文件格式不限，只\n"
                "要文本包含签到链接即可\n"
                "\n"
                "推荐使用剪辑板导入，\n"
                "将任意格式的文本CTRL+A\n"
                "全选后CTRL+C复制，点击\n"
                "->剪辑板导入<-即可",
                537, 311, 144, 160);
  标签22 = Separator(this, "标签22", 536, 502, 161, 16);
  按钮_签到开始领取 = Button(this, "按钮_签到开始领取", "开始领取", 534, 520, 78, 24);
  按钮_签到清空列表 = Button(this, "按钮_签到清空列表", "清空列表", 619, 520, 78, 24);
}

SignInTab::~SignInTab() = default;

// Must be called once: a second call would connect every button again, and one click would then
// import twice. The handlers keep a reference to the services and the bare owner pointer, so both
// have to outlive these connections.
void SignInTab::Connect(const RunEnvironment& environment) {
  environment_ = environment;
  Services& services = *environment_.services;
  QWidget* owner = environment_.messageParent;

  connect(按钮_签到文件导入, &QPushButton::clicked, this,
          [this, &services, owner] { ImportShopFile(kSignInShops, 超级列表框_签到, services, owner); });
  connect(按钮_签到剪辑板导入, &QPushButton::clicked, this,
          [this, &services, owner] { ImportShopClipboard(kSignInShops, 超级列表框_签到, services, owner); });
  connect(按钮_签到清空列表, &QPushButton::clicked, this, [this] { ClearShopList(kSignInShops, 超级列表框_签到); });
  connect(超级列表框_签到, &QAbstractItemView::doubleClicked, this,
          [this, &services] { OpenSelectedShop(kSignInShops, 超级列表框_签到, services); });

  RunDefinition run;
  run.idleCaption = QStringLiteral("开始领取");
  run.runningCaption = QStringLiteral("停止领取");
  run.preCheck = [&services, owner] { return RequireLogin(*services.messages, owner); };
  // An environment without a checkSession function passes. The member is read when the check is
  // made, not here.
  run.ownCheck = [this] { return !environment_.checkSession || environment_.checkSession(); };
  // The run keeps its own copy of the hosts: the window may close while it goes on.
  run.body = [tab = QPointer<SignInTab>(this), hosts = services.hosts](RunContext& context) {
    SignInRun(tab, hosts, context);
  };
  run.closingMessage = QStringLiteral("全部签到完成，请刷新京豆数据");
  // The definition is moved away here, so captions, checks, body and closing message must all be
  // set before.
  startButton_ = std::make_unique<RunButton>(按钮_签到开始领取, std::move(run), services.messages, owner);
}

void SignInTab::SignInRun(const QPointer<SignInTab>& tab, const HostRoles& hosts, RunContext& context) {
  // The list belongs to the window, which may close while the run goes on, so it is touched only on
  // the window thread after checking that the tab is still there.
  const int rows = UiCall([&tab] { return tab ? tab->超级列表框_签到->Model()->RowCount() : 0; });
  // A tab that is already gone also counts as zero rows and ends here.
  if (rows == 0) {
    context.SetClosingMessage(QStringLiteral("请先导入签到店铺数据"));
    return;
  }
  // Columns count from 0 in the order the constructor lists them: ID, 店铺ID, 签到结果. Reordering them
  // there means changing this 2 and the 1 that reads the shop id below.
  constexpr int kResultColumn = 2;
  // The row count was taken once, so rows added during the run are not visited.
  for (int row = 0; row < rows && !context.Stopped(); ++row) {
    const std::string shopId = UiCall([&tab, row] {
      if (!tab) return std::string();
      ReportListModel* model = tab->超级列表框_签到->Model();
      model->SetCellText(row, kResultColumn, QStringLiteral("正在签到"));
      return model->CellText(row, 1).toStdString();
    });
    const std::string result = SignInShop(hosts, shopId);
    if (result != kNoPrize) PublisherAdd(hosts, 1, shopId, result);
    // The tab is checked again because it may have closed during the request.
    UiCall([&tab, &result, row] {
      if (tab) tab->超级列表框_签到->Model()->SetCellText(row, kResultColumn, QString::fromStdString(result));
    });
  }
}

}  // namespace ravo
