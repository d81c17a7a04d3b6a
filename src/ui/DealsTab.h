#pragma once
// The page of the tab "全网线报": the deals list under a note and two link captions, the refresh
// timer, and in the right-hand column a banner, an advertisement of the publisher's deal pages and
// a box of links to them. Every member carries its control's name, which is also its objectName.
#include <QWidget>

#include <memory>
#include <vector>

#include "deals/DealsFeed.h"
#include "http/HostRoles.h"

class QLabel;
class QTimer;

namespace ravo {

class ReportListView;
struct RunHost;
class UiChannel;

class DealsTab : public QWidget {
  Q_OBJECT

 public:
  // The size of the tab control; children are placed in its coordinates.
  static constexpr int kWidth = 702;
  static constexpr int kHeight = 552;

  explicit DealsTab(QWidget* parent = nullptr);
  // Stops the feed's thread; the run host's workers join it.
  ~DealsTab() override;

  // Ends the advertisement with the address of the publisher site, which depends on the host roles.
  void SetSiteAddress(const QString& address);
  // Where the feed is fetched from; the built-in hosts until this is called.
  void SetFeedHosts(const HostRoles& hosts) { hosts_ = hosts; }
  // Gives the feed its thread, one of the host's workers, which lives until the host's lifetime
  // ends (the window closes) and whose answers come back through the host's channel. Once only; the
  // host outlives the tab.
  void SetRunHost(RunHost& host);

  // Fetches the feed on its thread and then, on the window thread, appends its rows after those
  // already shown; the ID column goes on counting. A failed or unreadable fetch adds nothing. A call
  // while a fetch is under way, or before the tab has its run host, does nothing. The window never
  // waits for the feed.
  void RefreshDeals();

  ReportListView* 超级列表框_全网线报;
  // Stopped until the window's creation sequence gives it its period.
  QTimer* 时钟_全网线报刷新;

  QLabel* 标签26;
  QLabel* 标签35;
  QLabel* 标签_下次更新时间;
  QLabel* 标签34;
  QLabel* 图片框1;
  QLabel* 标签36;
  // Five links to sections of the publisher site; each link's target is the section's path and
  // query on the publisher site's host, reported through siteLinkActivated.
  QLabel* 简单超文本框1;

 signals:
  // A refresh has ended, with rows or without.
  void dealsRefreshed();
  // Also for the two link captions: 标签35 gives the deals page, 标签_下次更新时间 the front page
  // (a query without a path).
  void siteLinkActivated(const QString& pathAndQuery);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void FinishRefresh(const std::vector<DealRow>& deals);
  void AppendDeals(const std::vector<DealRow>& deals);

  HostRoles hosts_;
  bool refreshing_ = false;
  UiChannel* channel_ = nullptr;
  std::shared_ptr<DealsFeedLoop> feed_;
};

}  // namespace ravo
