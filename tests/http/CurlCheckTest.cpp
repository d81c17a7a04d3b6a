// The compile-time check of curl_easy_setopt and curl_easy_getinfo arguments: what it lets through
// and what it refuses, option kind by option kind, following libcurl's documented argument types.
#include "http/CurlChecked.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace ravo {
namespace {

using curlcheck::Accepts;
using curlcheck::AcceptsInfo;

// The callbacks here lend only their types to the table, through decltype; none is ever called.
size_t WriteCallback(char*, size_t, size_t, void*) { return 0; }
// Differs from WriteCallback in the const of its buffer alone, to show that the match on a
// callback's signature is exact.
size_t ConstWriteCallback(const char*, size_t, size_t, void*) { return 0; }
int ProgressCallback(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t) { return 0; }
// Stands for a caller's own object, whose address a data option takes as an untyped pointer.
struct State {};

// Accepts yields a plain bool, so a refused pairing can be listed and tested here. Passing the
// same argument through a checked call would stop the build instead.
TEST(CurlCheckTest, EachOptionTakesOnlyItsOwnKindOfArgument) {
  struct Case {
    // Printed when a row fails, since the two bools alone would not say which pairing it was.
    const char* what;
    bool accepted;
    bool expected;
  };
  // The types are spelled as a call would deduce them: const int& for a named constant, const char
  // (&)[9] for a literal of eight characters and its NUL. The kind matters because
  // curl_easy_setopt is variadic and reads its argument as the option's type without converting.
  // That is why an int is refused for an off_t option, while for a long option it is first turned
  // into a long.
  const Case cases[] = {
      {"long option, long", Accepts<CURLOPT_NOSIGNAL, long>(), true},
      {"long option, int (passed on as a long)", Accepts<CURLOPT_MAXREDIRS, const int&>(), true},
      {"long option, bool", Accepts<CURLOPT_FOLLOWLOCATION, bool>(), false},
      {"long option, string", Accepts<CURLOPT_NOSIGNAL, const char*>(), false},
      {"long option, double", Accepts<CURLOPT_TIMEOUT_MS, double>(), false},
      {"off_t option, curl_off_t", Accepts<CURLOPT_MAXFILESIZE_LARGE, curl_off_t>(), true},
      {"off_t option, int", Accepts<CURLOPT_POSTFIELDSIZE_LARGE, int>(), false},
      {"string option, literal", Accepts<CURLOPT_URL, const char (&)[9]>(), true},
      {"string option, char pointer", Accepts<CURLOPT_CUSTOMREQUEST, const char*>(), true},
      {"string option, null", Accepts<CURLOPT_CAPATH, std::nullptr_t>(), true},
      {"string option, std::string", Accepts<CURLOPT_URL, std::string&>(), false},
      {"string option, long", Accepts<CURLOPT_PROXY, long>(), false},
      {"list option, list", Accepts<CURLOPT_HTTPHEADER, curl_slist*>(), true},
      {"list option, null", Accepts<CURLOPT_HTTPHEADER, std::nullptr_t>(), true},
      {"list option, string", Accepts<CURLOPT_HTTPHEADER, const char*>(), false},
      {"data option, object pointer", Accepts<CURLOPT_WRITEDATA, State*>(), true},
      {"data option, void pointer", Accepts<CURLOPT_XFERINFODATA, void*>(), true},
      {"data option, function", Accepts<CURLOPT_HEADERDATA, decltype(&WriteCallback)>(), false},
      {"data option, long", Accepts<CURLOPT_WRITEDATA, long>(), false},
      {"body, char pointer", Accepts<CURLOPT_POSTFIELDS, const char*>(), true},
      {"body, std::string", Accepts<CURLOPT_POSTFIELDS, std::string>(), false},
      {"error buffer, char array", Accepts<CURLOPT_ERRORBUFFER, char (&)[CURL_ERROR_SIZE]>(), true},
      {"error buffer, const text", Accepts<CURLOPT_ERRORBUFFER, const char*>(), false},
      {"stderr, FILE", Accepts<CURLOPT_STDERR, FILE*>(), true},
      {"stderr, void pointer", Accepts<CURLOPT_STDERR, void*>(), false},
      {"write function, its callback", Accepts<CURLOPT_WRITEFUNCTION, decltype(&WriteCallback)>(), true},
      {"header function, its callback", Accepts<CURLOPT_HEADERFUNCTION, decltype(&WriteCallback)>(), true},
      {"write function, const buffer", Accepts<CURLOPT_WRITEFUNCTION, decltype(&ConstWriteCallback)>(), false},
      {"write function, progress callback", Accepts<CURLOPT_WRITEFUNCTION, decltype(&ProgressCallback)>(), false},
      {"progress function, its callback", Accepts<CURLOPT_XFERINFOFUNCTION, decltype(&ProgressCallback)>(), true},
      {"progress function, null", Accepts<CURLOPT_XFERINFOFUNCTION, std::nullptr_t>(), true},
      {"blob option, blob", Accepts<CURLOPT_CAINFO_BLOB, curl_blob*>(), true},
      {"blob option, string", Accepts<CURLOPT_CAINFO_BLOB, const char*>(), false},
      {"share option, share", Accepts<CURLOPT_SHARE, CURLSH*>(), true},
      {"share option, list", Accepts<CURLOPT_SHARE, curl_slist*>(), false},
  };
  for (const Case& c : cases) EXPECT_EQ(c.accepted, c.expected) << c.what;
}

TEST(CurlCheckTest, EachInformationItemIsWrittenToItsOwnType) {
  // The inner parentheses keep the macro from splitting its argument at the comma of the template
  // list.
  EXPECT_TRUE((AcceptsInfo<CURLINFO_RESPONSE_CODE, long*>()));
  // libcurl writes a whole long through this pointer, and where long is wider than int that would
  // run past the variable.
  EXPECT_FALSE((AcceptsInfo<CURLINFO_RESPONSE_CODE, int*>()));
  // A long by value gives libcurl no address to write to.
  EXPECT_FALSE((AcceptsInfo<CURLINFO_RESPONSE_CODE, long>()));
  EXPECT_TRUE((AcceptsInfo<CURLINFO_EFFECTIVE_URL, char**>()));
  // libcurl stores a char pointer at the address, which would overwrite the inside of a
  // std::string.
  EXPECT_FALSE((AcceptsInfo<CURLINFO_EFFECTIVE_URL, std::string*>()));
  EXPECT_TRUE((AcceptsInfo<CURLINFO_TOTAL_TIME, double*>()));
  EXPECT_TRUE((AcceptsInfo<CURLINFO_SIZE_DOWNLOAD_T, curl_off_t*>()));
  // The _T items deliver a curl_off_t; its bits read as a double would be a meaningless number.
  EXPECT_FALSE((AcceptsInfo<CURLINFO_SIZE_DOWNLOAD_T, double*>()));
  EXPECT_TRUE((AcceptsInfo<CURLINFO_COOKIELIST, curl_slist**>()));
  EXPECT_TRUE((AcceptsInfo<CURLINFO_ACTIVESOCKET, curl_socket_t*>()));
  EXPECT_TRUE((AcceptsInfo<CURLINFO_TLS_SSL_PTR, curl_tlssessioninfo**>()));
  // Both are pointers to a struct pointer, so only the struct's type tells the right one from the
  // wrong one.
  EXPECT_FALSE((AcceptsInfo<CURLINFO_TLS_SSL_PTR, curl_slist**>()));
}

// Through the macros, on a real handle: an int for a long option reaches libcurl as a long.
TEST(CurlCheckTest, CheckedCallsReachLibcurl) {
  CURL* handle = curl_easy_init();
  ASSERT_NE(handle, nullptr);
  // A named int rather than a literal with an L suffix, so that the conversion to long is what
  // gets tested.
  const int redirects = 3;
  EXPECT_EQ(curl_easy_setopt(handle, CURLOPT_MAXREDIRS, redirects), CURLE_OK);
  // Only stored in the handle: no transfer is performed, so nothing has to listen at this address.
  EXPECT_EQ(curl_easy_setopt(handle, CURLOPT_URL, "http://127.0.0.1:1/"), CURLE_OK);
  // A value out of range is refused by libcurl, which shows the argument arrived as what it reads.
  EXPECT_EQ(curl_easy_setopt(handle, CURLOPT_MAXREDIRS, -2), CURLE_BAD_FUNCTION_ARGUMENT);
  // Starts at -1 so that the 0 expected below, libcurl's value when no response has come, proves
  // that the call wrote to it.
  long status = -1;
  EXPECT_EQ(curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status), CURLE_OK);
  EXPECT_EQ(status, 0);
  // The checks after the null test are EXPECTs, so a failing one still gets here and the handle is
  // freed.
  curl_easy_cleanup(handle);
}

}  // namespace
}  // namespace ravo
