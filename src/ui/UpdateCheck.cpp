#include "ui/UpdateCheck.h"

#include <system_error>

#include "publisher/PublisherService.h"
#include "session/RunControl.h"

namespace ravo {

VersionCheck::VersionCheck(const HostRoles& hosts) : asked_(std::chrono::steady_clock::now()) {
  try {
    thread_ = std::thread([this, hosts] {
      VersionAnswer answer = VersionQuery(hosts, &cancel_);
      {
        std::lock_guard lock(mutex_);
        answer_ = std::move(answer);
      }
      answered_.notify_all();
    });
  } catch (const std::system_error& e) {
    LogFailure(std::string("no thread for the version question: ") + e.what());
    answer_ = VersionAnswer{};
  }
}

VersionCheck::~VersionCheck() {
  cancel_ = true;
  if (thread_.joinable()) thread_.join();
}

VersionAnswer VersionCheck::AnswerWithin(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  if (answered_.wait_until(lock, asked_ + limit, [this] { return answer_.has_value(); })) return *answer_;
  // A later answer would come to nobody: the question is given up now, so that its thread has long
  // ended by the time the program does.
  cancel_ = true;
  return VersionAnswer{};
}

bool OfferUpdate(Services& services, const VersionAnswer& versionAnswer) {
  if (!versionAnswer.OffersUpdate()) return true;
  MessageAnswer answer = services.messages->Show(nullptr, QString::fromUtf8(kUpdateText), QString::fromUtf8(kUpdateTitle),
                                                 MessageButtons::YesNo);
  if (answer != MessageAnswer::Yes) return true;
  services.urls->Open(QString::fromStdString(services.hosts.Url("https", HostRole::PublisherSiteHost, kDownloadPath)));
  return false;
}

}  // namespace ravo
