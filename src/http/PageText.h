#pragma once
// The text of a fetched page: its body, decoded with the charset the page itself declares.
#include <string>
#include <string_view>

namespace ravo {

// The bytes up to the first NUL, decoded with the charset a meta tag in the first 1024 bytes
// declares, else (or when iconv does not know that charset) as GBK.
std::string PageBodyText(std::string_view body);

}  // namespace ravo
