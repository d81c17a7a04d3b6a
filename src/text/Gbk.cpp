#include "text/Gbk.h"
#include "text/Utf8.h"

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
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
  // The output grows by doubling only: an invalid byte costs one more call, never a copy of the
  // rest of the text.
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
      if (out.size() - used < replacement.size()) out.resize(out.size() * 2 + replacement.size());
      std::memcpy(out.data() + used, replacement.data(), replacement.size());
      used += replacement.size();
      ++src;
      --src_left;
      iconv(cd_, nullptr, nullptr, nullptr, nullptr);
      if (src_left == 0) break;
    }
    out.resize(used);
    return out;
  }

  // Converts one whole character of `in` into `out` (room for at least 8 bytes) and returns the
  // bytes written; 0 when the converter refuses it.
  size_t ConvertOne(std::string_view in, char* out) {
    if (!valid()) return 0;
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    char* src = const_cast<char*>(in.data());
    size_t src_left = in.size();
    char* dst = out;
    size_t dst_left = 8;
    size_t rc = iconv(cd_, &src, &src_left, &dst, &dst_left);
    if (rc == static_cast<size_t>(-1) || src_left != 0) return 0;
    return 8 - dst_left;
  }

 private:
  iconv_t cd_;
};

// GB18030 bytes: a byte below 0x80 stands for itself; a lead byte 0x81..0xFE starts either a
// two-byte code (second byte 0x40..0x7E or 0x80..0xFE) or a four-byte code (lead, 0x30..0x39,
// lead, 0x30..0x39). Everything else is invalid, as is a code iconv refuses.
constexpr bool IsLead(unsigned char c) { return c >= 0x81 && c <= 0xFE; }
constexpr bool IsTrail(unsigned char c) { return (c >= 0x40 && c <= 0x7E) || (c >= 0x80 && c <= 0xFE); }
constexpr bool IsDigit(unsigned char c) { return c >= 0x30 && c <= 0x39; }

// Four-byte codes are numbered from 0x81308130; these are the numbers that stand for characters:
// the rest of the Basic Multilingual Plane, and the planes above it from 0x90308130.
constexpr uint32_t kLastBmpCode = 39419;
constexpr uint32_t kFirstPlaneCode = 189000;
constexpr uint32_t kLastPlaneCode = kFirstPlaneCode + 0xFFFFF;

// The UTF-8 of every two-byte code, as iconv converts it, read once. Long texts are decoded
// through it so that an invalid byte costs a table look-up and not a call into iconv: a reply of
// nothing but invalid bytes then takes about as long as a valid one.
class TwoByteCodes {
 public:
  TwoByteCodes() {
    Converter conv("UTF-8", "GB18030");
    if (!conv.valid()) return;
    for (unsigned lead = 0x81; lead <= 0xFE; ++lead) {
      for (unsigned trail = 0x40; trail <= 0xFE; ++trail) {
        if (!IsTrail(static_cast<unsigned char>(trail))) continue;
        const char code[2] = {static_cast<char>(lead), static_cast<char>(trail)};
        char utf8[8];
        size_t size = conv.ConvertOne(std::string_view(code, 2), utf8);
        if (size > sizeof(Entry::bytes)) return;  // not one character: keep to iconv itself
        Entry& entry = entries_[Index(static_cast<unsigned char>(lead), static_cast<unsigned char>(trail))];
        entry.size = static_cast<uint8_t>(size);
        std::memcpy(entry.bytes, utf8, size);
      }
    }
    ready_ = true;
  }

  bool ready() const { return ready_; }

  // The entry of a lead and a trail byte; size 0 when iconv refuses the code.
  struct Entry {
    uint8_t size = 0;
    char bytes[4] = {};
  };
  const Entry& At(unsigned char lead, unsigned char trail) const { return entries_[Index(lead, trail)]; }

 private:
  static size_t Index(unsigned char lead, unsigned char trail) { return (lead - 0x81u) * 191u + (trail - 0x40u); }

  std::array<Entry, 126 * 191> entries_{};
  bool ready_ = false;
};

// Below this length a text goes straight through iconv: the table takes about a millisecond to
// build, which reading the settings file at start-up should not pay.
constexpr size_t kTableFrom = 16 * 1024;

// One step through GB18030 bytes: a run of ASCII, a two-byte code from the table, a four-byte
// code for iconv, or one invalid byte.
struct Step {
  enum Kind { kAscii, kTwoByte, kFourByte, kInvalid } kind;
  size_t length;                                // input bytes the step covers
  const TwoByteCodes::Entry* entry = nullptr;  // for kTwoByte
};

Step NextStep(const unsigned char* bytes, size_t n, size_t i, const TwoByteCodes& codes) {
  const unsigned char c = bytes[i];
  if (c < 0x80) {
    size_t run = 1;
    while (i + run < n && bytes[i + run] < 0x80) ++run;
    return {Step::kAscii, run};
  }
  if (IsLead(c) && i + 1 < n) {
    const unsigned char second = bytes[i + 1];
    if (IsTrail(second)) {
      const TwoByteCodes::Entry& entry = codes.At(c, second);
      if (entry.size != 0) return {Step::kTwoByte, 2, &entry};
    } else if (IsDigit(second) && i + 3 < n && IsLead(bytes[i + 2]) && IsDigit(bytes[i + 3])) {
      const uint32_t code =
          (c - 0x81u) * 12600u + (second - 0x30u) * 1260u + (bytes[i + 2] - 0x81u) * 10u + (bytes[i + 3] - 0x30u);
      if (code <= kLastBmpCode || (code >= kFirstPlaneCode && code <= kLastPlaneCode)) return {Step::kFourByte, 4};
    }
  }
  return {Step::kInvalid, 1};
}

// The same text Converter::Convert gives, one invalid byte at a time replaced by U+FFFD. The
// output is sized by a first pass, so that it is written once and never moved: for long texts
// the time goes mostly into the memory written.
std::string DecodeByTable(std::string_view in, const TwoByteCodes& codes, Converter& conv) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(in.data());
  const size_t n = in.size();
  size_t bound = 0;
  for (size_t i = 0; i < n;) {
    const Step step = NextStep(bytes, n, i, codes);
    switch (step.kind) {
      case Step::kAscii: bound += step.length; break;
      case Step::kTwoByte: bound += step.entry->size; break;
      case Step::kFourByte: bound += 4; break;
      case Step::kInvalid: bound += kReplacement.size(); break;
    }
    i += step.length;
  }
  // Four bytes of slack: a table entry is always copied whole.
  std::string out(bound + sizeof(TwoByteCodes::Entry::bytes), '\0');
  char* dst = out.data();
  for (size_t i = 0; i < n;) {
    Step step = NextStep(bytes, n, i, codes);
    switch (step.kind) {
      case Step::kAscii:
        std::memcpy(dst, bytes + i, step.length);
        dst += step.length;
        break;
      case Step::kTwoByte:
        std::memcpy(dst, step.entry->bytes, sizeof step.entry->bytes);
        dst += step.entry->size;
        break;
      case Step::kFourByte: {
        char utf8[8];
        if (size_t size = conv.ConvertOne(in.substr(i, 4), utf8); size != 0 && size <= 4) {
          std::memcpy(dst, utf8, size);
          dst += size;
          break;
        }
        // A code iconv refuses is invalid like any other: its first byte is replaced.
        step.length = 1;
        [[fallthrough]];
      }
      case Step::kInvalid:
        std::memcpy(dst, kReplacement.data(), kReplacement.size());
        dst += kReplacement.size();
        break;
    }
    i += step.length;
  }
  out.resize(static_cast<size_t>(dst - out.data()));
  return out;
}

}  // namespace

namespace {

// The length of the well-formed UTF-8 sequence at s[i], or 0 when there is none.
size_t SequenceLength(std::string_view s, size_t i) {
  const Utf8Char c = DecodeUtf8(s.substr(i));
  return c.valid ? c.length : 0;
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
  if (gbk.size() >= kTableFrom) {
    static const TwoByteCodes codes;
    if (codes.ready()) return DecodeByTable(gbk, codes, conv);
  }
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
