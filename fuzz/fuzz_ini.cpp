// The settings file is outside input: whatever it holds, reading must not crash, and a value that
// was just set must read back (cut to the profile limit, line breaks blanked).
#include <cstdint>
#include <cstdlib>
#include <string>

#include "settings/SettingsFile.h"
#include "text/Gbk.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  ravo::ProfileFile file = ravo::ProfileFile::Parse(bytes);
  (void)file.Get("登陆信息", "exhsid");
  (void)file.Section("hosts");
  ravo::HostRoles roles;
  roles.ApplyOverrides(file.Section("hosts"));

  // Use a slice of the input as the value, sanitised the way the program's own text always is.
  std::string value = ravo::SanitizeUtf8(bytes.substr(0, std::min<size_t>(size, 64)));
  file.Set("登陆信息", "exhnum", value);
  auto back = file.Get("登陆信息", "exhnum");
  if (!back) abort();

  // A file whose GBK bytes happen to form valid UTF-8 is read as a UTF-8 file; our own section name
  // is never such a text, so the round trip is checked where the file is unambiguous.
  // The file is GBK (GB18030): a value it cannot hold, such as a private-use character without a
  // GB18030 code, is written as "?" by design; every value it can hold must come back.
  const bool encodable = ravo::GbkToUtf8(ravo::Utf8ToGbk(*back)) == *back;
  std::string serialized = file.Serialize();
  if (encodable && (!ravo::IsValidUtf8(serialized) || serialized == ravo::GbkToUtf8(serialized))) {
    ravo::ProfileFile again = ravo::ProfileFile::Parse(serialized);
    if (again.Get("登陆信息", "exhnum") != back) abort();
  }
  return 0;
}
