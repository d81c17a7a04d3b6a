#include "ui/UpdateCheck.h"

namespace ravo {

bool OfferUpdate(Services& services, int versionAnswer) {
  if (versionAnswer == 1) return true;
  MessageAnswer answer = services.messages->Show(nullptr, QString::fromUtf8(kUpdateText), QString::fromUtf8(kUpdateTitle),
                                                 MessageButtons::YesNo);
  if (answer != MessageAnswer::Yes) return true;
  services.urls->Open(QString::fromStdString(services.hosts.Url("https", HostRole::PublisherSiteHost, kDownloadPath)));
  return false;
}

}  // namespace ravo
