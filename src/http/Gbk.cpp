#include "http/Gbk.h"

#include <cerrno>
#include <iconv.h>

namespace ravo {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// One converter per direction and thread: iconv_open is far dearer than a short conversion.
class Converter {
 public:
  Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Converter() {
    if (valid()) iconv_close(cd_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  bool valid() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

  // Converts all of `in`; where the input is invalid, appends `replacement` and skips one byte.
  std::string Convert(std::string_view in, std::string_view replacement) {
    std::string out;
    if (!valid() || in.empty()) return out;
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    out.resize(in.size() * 2 + 16);
    char* src = const_cast<char*>(in.data());
    size_t src_left = in.size();
    size_t used = 0;
    while (true) {
      char* dst = out.data() + used;
      size_t dst_left = out.size() - used;
      size_t rc = iconv(cd_, src_left ? &src : nullptr, src_left ? &src_left : nullptr, &dst, &dst_left);
      used = out.size() - dst_left;
      if (rc != static_cast<size_t>(-1)) {
        if (src_left == 0) break;
        continue;
      }
      if (errno == E2BIG) {
        out.resize(out.size() * 2);
        continue;
      }
      // EILSEQ or EINVAL (a sequence cut at the end): replace one byte and go on.
      out.resize(used);
      out.append(replacement);
      used = out.size();
      out.resize(used + src_left * 2 + 16);
      ++src;
      --src_left;
      iconv(cd_, nullptr, nullptr, nullptr, nullptr);
      if (src_left == 0) break;
    }
    out.resize(used);
    return out;
  }

 private:
  iconv_t cd_;
};

}  // namespace

namespace {

// The length of the well-formed UTF-8 sequence at s[i], or 0 when there is none.
size_t SequenceLength(std::string_view s, size_t i) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) return 1;
  size_t len;
  unsigned int cp;
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2;
    cp = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3;
    cp = c & 0x0F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4;
    cp = c & 0x07;
  } else {
    return 0;
  }
  if (i + len > s.size()) return 0;
  for (size_t k = 1; k < len; ++k) {
    unsigned char d = static_cast<unsigned char>(s[i + k]);
    if ((d & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (d & 0x3F);
  }
  if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF))
    return 0;
  return len;
}

}  // namespace

bool IsValidUtf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    size_t len = SequenceLength(s, i);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

// Done by hand: iconv's UTF-8 reader lets some malformed forms through unchanged.
std::string SanitizeUtf8(std::string_view bytes) {
  if (IsValidUtf8(bytes)) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size() + 8);
  for (size_t i = 0; i < bytes.size();) {
    size_t len = SequenceLength(bytes, i);
    if (len == 0) {
      out.append(kReplacement);
      ++i;
    } else {
      out.append(bytes.substr(i, len));
      i += len;
    }
  }
  return out;
}

std::string GbkToUtf8(std::string_view gbk) {
  thread_local Converter conv("UTF-8", "GB18030");
  return conv.Convert(gbk, kReplacement);
}

std::string Utf8ToGbk(std::string_view utf8) {
  thread_local Converter conv("GB18030", "UTF-8");
  // Invalid UTF-8 input can only come from a caller's fault; it becomes "?" rather than vanish.
  return conv.Convert(utf8, "?");
}

std::string CharsetToUtf8(std::string_view bytes, const std::string& charset, bool* ok) {
  Converter conv("UTF-8", charset.c_str());
  if (ok) *ok = conv.valid();
  return conv.Convert(bytes, kReplacement);
}

}  // namespace ravo
