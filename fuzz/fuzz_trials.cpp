// The trial list page (HTML with a script literal), an offer's detail reply (JSON) and a price
// reply. Every input goes to each of them, as the trial runs hand them over: the list and detail
// decoded as UTF-8, the price as its raw bytes. The ids read out of them go into the URLs of later
// requests and of the pages the list opens, so those URLs are checked to stay on their host and path.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzSupport.h"
#include "text/Encoding.h"
#include "text/Gbk.h"
#include "http/HostRoles.h"
#include "trials/TrialApi.h"

using ravo::fuzz::Contains;
using ravo::fuzz::InertUrlPiece;
using ravo::fuzz::Occurrences;
using ravo::fuzz::Require;

namespace {

const ravo::HostRoles& Hosts() {
  static const ravo::HostRoles hosts;
  return hosts;
}

// The URL is the host's, and the outside text between `prefix` and ".html" cannot reach elsewhere.
void CheckPageUrl(const std::string& url, ravo::HostRole role) {
  const std::string prefix = Hosts().Url("https", role, "/");
  Require(url.starts_with(prefix) && url.ends_with(".html"), "a page URL keeps its host and form");
  Require(InertUrlPiece(std::string_view(url).substr(prefix.size(), url.size() - prefix.size() - 5)),
          "an id in a page URL is percent-encoded");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::string text = ravo::Utf8ToAnsi(input);

  const std::string pages = ravo::TrialPageCount(text);
  Require(ravo::IsValidUtf8(pages), "the page count is valid UTF-8");

  const std::vector<std::string> ids = ravo::TrialActivityIds(text);
  Require(ids.size() <= Occurrences(text, "activity_id=\""), "one id at most per marker");
  for (const std::string& id : ids) {
    Require(!Contains(id, "\""), "an id ends at the first quote");
    CheckPageUrl(ravo::TrialPageUrl(Hosts(), id), ravo::HostRole::TryHost);
  }

  if (std::optional<ravo::TrialOffer> offer = ravo::ParseTrialDetail(text)) {
    Require(!offer->id.empty() && !offer->name.empty(), "an offer has an id and a name");
    Require(offer->imageUrl.starts_with("https:"), "the picture is fetched over https");
    Require(offer->typeName == "闪电试" || offer->typeName == "30天试用" || offer->typeName == "免费试用",
            "the type is one of the three names");
    for (const std::string* field : {&offer->id, &offer->name, &offer->supplyCount, &offer->skuId, &offer->imageUrl,
                                     &offer->shopId, &offer->startTime, &offer->endTime})
      Require(ravo::IsValidUtf8(*field), "offer fields are valid UTF-8");
    CheckPageUrl(ravo::TrialPageUrl(Hosts(), offer->id), ravo::HostRole::TryHost);
    CheckPageUrl(ravo::ProductPageUrl(Hosts(), offer->skuId), ravo::HostRole::ItemHost);
  }

  if (std::optional<std::int64_t> price = ravo::ParseTrialPrice(input)) Require(*price > 0, "a price is above 0");
  return 0;
}
