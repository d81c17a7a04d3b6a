#include "data/ScriptObject.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

// Three functions of the engine's C interface, for the test that makes the engine fail fatally
// (its header is private to the data library). duk_idx_t is int wherever int has 32 bits.
extern "C" {
// extern "C" links by name alone, so a parameter list that differs from the engine's own goes
// unnoticed by the linker; these lines must be kept equal to it by hand.
int duk_push_c_function(duk_hthread* ctx, int (*func)(duk_hthread*), int nargs);
unsigned int duk_put_global_string(duk_hthread* ctx, const char* key);
void duk_fatal_raw(duk_hthread* ctx, const char* message);
}

namespace ravo {
namespace {

TEST(ScriptObjectTest, ParseCodeScriptIsKeptByteForByte) {
  // Counts the raw bytes, ten of them carriage returns. A tool that turns CR LF into LF would
  // bring the size down to 341.
  EXPECT_EQ(kParseCodeScript.size(), 351u);
  std::size_t lines = 0;
  for (std::size_t at = kParseCodeScript.find("\r\n"); at != std::string_view::npos;
       at = kParseCodeScript.find("\r\n", at + 2)) {
    ++lines;
  }
  EXPECT_EQ(lines, 10u);
  EXPECT_TRUE(kParseCodeScript.starts_with("var parseCode = function (str) {\r\n            if(str === \"\")\r\n"));
  EXPECT_TRUE(kParseCodeScript.ends_with("            return hexCharCode.join(\"\");\r\n        };\r\n"));
}

TEST(ScriptObjectTest, ParseCodeTurnsTextIntoUtf16Hex) {
  struct Case {
    std::string text, token;
  };
  const Case cases[] = {
      {"10", "0x3130"},
      {"1234", "0x31323334"},
      {"", ""},
      {"中a", "0x4e2d61"},
      {"\xF0\x9F\x98\x80", "0xd83dde00"},  // one character outside the BMP: two code units
      {"\xFF", "0xfffd"},                 // a byte that is no UTF-8 arrives as U+FFFD
  };
  ScriptObject script;
  EXPECT_TRUE(script.ExecuteStatement(std::string(kParseCodeScript)));
  for (const Case& c : cases) EXPECT_EQ(script.Run("parseCode", c.text), c.token) << c.text;
}

TEST(ScriptObjectTest, RunPassesTheUnbrokenRunOfPresentArguments) {
  ScriptObject script;
  // The result names the count before the values, which tells a call without arguments ("0:") from
  // one with a single empty argument ("1:").
  ASSERT_TRUE(script.ExecuteStatement(
      "function show() { return arguments.length + ':' + Array.prototype.join.call(arguments, ','); }"));
  EXPECT_EQ(script.Run("show"), "0:");
  EXPECT_EQ(script.Run("show", "a", "b", "c", "d", "e", "f"), "6:a,b,c,d,e,f");
  EXPECT_EQ(script.Run("show", std::nullopt, "b"), "0:");
  EXPECT_EQ(script.Run("show", "a", "b", std::nullopt, "d"), "2:a,b");
}

TEST(ScriptObjectTest, FailuresLeaveTheObjectUsable) {
  ScriptObject script;
  EXPECT_FALSE(script.ExecuteStatement("var = ;"));
  EXPECT_NE(script.ErrorText(), "");
  EXPECT_TRUE(script.ExecuteStatement("var x = 41;"));
  EXPECT_EQ(script.ErrorText(), "");
  EXPECT_EQ(script.Eval("x + 1"), "42");

  EXPECT_EQ(script.Run("neverDefined", "1"), "");
  EXPECT_NE(script.ErrorText().find("neverDefined"), std::string::npos);
  EXPECT_EQ(script.Run("x"), "");  // a value that is no function

  // A thrown value whose own conversion to text throws again still ends as an error text.
  EXPECT_FALSE(script.ExecuteStatement("throw { toString: function () { throw 1; } };"));
  EXPECT_NE(script.ErrorText(), "");
  // x survived the failed statements and calls, so none of them replaced the engine.
  EXPECT_EQ(script.Eval("x"), "41");
}

TEST(ScriptObjectTest, EvalGivesValuesAsText) {
  ScriptObject script;
  EXPECT_EQ(script.Eval("1 + 2"), "3");
  // undefined and null come back as empty text just as a failure does; ErrorText is what tells
  // them apart.
  EXPECT_EQ(script.Eval("undefined"), "");
  EXPECT_EQ(script.Eval("null"), "");
  EXPECT_EQ(script.Eval("[1, 'b']"), "1,b");
  EXPECT_EQ(script.Eval("'中文' + '\xF0\x9F\x98\x80'.length"), "中文2");
  EXPECT_EQ(script.Eval("'\\uD83D' + '\\uDE00'"), "\xF0\x9F\x98\x80");  // a pair joined on the way out
  EXPECT_EQ(script.Eval("'\\uD83D'"), "\xEF\xBF\xBD");                 // a lone half cannot be UTF-8
  EXPECT_EQ(script.ErrorText(), "");
}

TEST(ScriptObjectTest, AddCodeAndResetShareOneEngineBetweenCopies) {
  ScriptObject first;
  first.AddCode("function twice(a) { return a + a; }");
  EXPECT_EQ(first.ErrorText(), "");
  {
    ScriptObject second = first;
    EXPECT_EQ(second.Run("twice", "ab"), "abab");
    second.ExecuteStatement("var fromCopy = 'seen';");
    second.State(3);
  }
  // The copy is gone by now, yet the variable and the state it set are still there: they live in
  // what both objects share.
  EXPECT_EQ(first.Eval("fromCopy"), "seen");
  EXPECT_EQ(first.State(), 3);

  first.Reset();
  EXPECT_EQ(first.Run("twice", "ab"), "");
  first.ExecuteStatement(std::string(kParseCodeScript));
  EXPECT_EQ(first.Run("parseCode", "7"), "0x37");
}

TEST(ScriptObjectTest, LanguageSelectsJScriptOrVbs) {
  ScriptObject script;
  EXPECT_EQ(script.Language(), "JScript");
  script.AddCode("function f() { return 'js'; }");
  EXPECT_EQ(script.Language(7), "JScript");  // other selectors keep the language
  EXPECT_EQ(script.Run("f"), "js");
  EXPECT_EQ(script.Language(1), "vbs");
  // The same text would run as JScript, where it creates a global, so the failure stems from the
  // language setting alone.
  EXPECT_FALSE(script.ExecuteStatement("x = 1"));
  EXPECT_NE(script.ErrorText(), "");
  EXPECT_EQ(script.Language(0), "JScript");
  EXPECT_EQ(script.Eval("typeof f"), "undefined");  // a language change starts afresh
}

TEST(ScriptObjectTest, StoredSettingsKeepTheirValues) {
  ScriptObject script;
  EXPECT_EQ(script.Timeout(), -1);
  EXPECT_EQ(script.Timeout(-20), -1);
  EXPECT_EQ(script.Timeout(500), 500);
  EXPECT_EQ(script.State(), 0);
  EXPECT_EQ(script.State(1), 1);
  EXPECT_EQ(script.State(), 1);
  EXPECT_TRUE(script.AllowUI());
  EXPECT_FALSE(script.AllowUI(false));
  EXPECT_FALSE(script.AllowUI());
  EXPECT_EQ(script.SitehWnd(), 0);
  EXPECT_EQ(script.SitehWnd(0x1234), 0x1234);
  EXPECT_EQ(script.SitehWnd(), 0x1234);
}

TEST(ScriptObjectTest, TimeoutStopsARunawayScript) {
  // Without enforced limits the first runaway would spin for ever, so the test must not start.
  if (!ScriptObject::EnforcesTimeout()) GTEST_SKIP() << "the script engine was built without time limits";
  ScriptObject script;
  script.Timeout(300);
  script.AddCode("var spins = 0; function spin() { for (;;) { spins++; } }");
  const char* runaways[] = {
      "while (true) {}",
      "for (;;) { try { while (true) {} } catch (e) {} }",  // catching the time-out does not help
  };
  for (const char* runaway : runaways) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(script.ExecuteStatement(runaway)) << runaway;
    const auto took = std::chrono::steady_clock::now() - start;
    // The lower bound, a little under the 300 ms limit, shows that time stopped the script and not
    // an early error.
    EXPECT_GE(took, std::chrono::milliseconds(250)) << runaway;
    EXPECT_LT(took, std::chrono::milliseconds(2000)) << runaway;
    EXPECT_NE(script.ErrorText().find("300 ms"), std::string::npos) << script.ErrorText();
  }
  EXPECT_EQ(script.Run("spin"), "");
  // spins is no longer 0, so the function did run before the limit ended it, and the globals
  // outlived the stop.
  EXPECT_NE(script.Eval("spins"), "0");
  EXPECT_EQ(script.Eval("6 * 7"), "42");  // the engine runs on after a time-out
}

TEST(ScriptObjectTest, MemoryHungryScriptFailsAlone) {
  ScriptObject script;
  EXPECT_FALSE(script.ExecuteStatement("var s = 'x'; for (;;) s = s + s;"));
  EXPECT_NE(script.ErrorText().find("alloc"), std::string::npos) << script.ErrorText();
  // s + s fails before the assignment, so s still holds the last doubling that fitted. Its length
  // is a power of two, and the first one above 1000000 is 1048576.
  EXPECT_EQ(script.Eval("s.length > 1000000"), "true");
  EXPECT_EQ(script.Eval("s = ''; 1 + 1"), "2");
}

// Blocks of every small size are freed and made again, grown in place and moved across sizes; a
// block handed out with less room than asked, or moved without its contents, shows in the sums.
TEST(ScriptObjectTest, ReusedAndGrownBlocksKeepTheirContents) {
  ScriptObject script;
  ASSERT_TRUE(script.ExecuteStatement(
      "function round(n) {"
      "  var parts = [], list = [], sum = 0;"
      "  for (var i = 1; i <= n; i++) parts.push(new Array(i + 1).join(String.fromCharCode(97 + i % 26)));"
      "  for (var i = 0; i < 3000; i++) list.push(i);"
      "  while (list.length > 10) list.pop();"
      "  for (var i = 0; i < parts.length; i++) sum += parts[i].length * parts[i].charCodeAt(i);"
      "  return sum + list.join('').length + ':' + parts.join('').length;"
      "}"));
  const std::string first = script.Run("round", "600");
  EXPECT_EQ(first, script.Eval("var s = 0; for (var i = 1; i <= 600; i++) s += i * (97 + i % 26); (s + 10) + ':' + 600 * 601 / 2"));
  for (int i = 0; i < 20; ++i) ASSERT_EQ(script.Run("round", "600"), first) << "round " << i;
}

int CallFatal(duk_hthread* ctx) {
  // By the engine's contract this call does not come back. Its declaration above does not say so,
  // hence the return after it.
  duk_fatal_raw(ctx, "deliberate fatal error");
  return 0;
}

TEST(ScriptObjectTest, FatalEngineErrorDoesNotEndTheProcess) {
  ScriptObject script;
  std::shared_ptr<duk_hthread> engine = script.EngineObject();
  ASSERT_NE(engine, nullptr);
  // The push puts the function on the engine's value stack; the next call pops it into a global,
  // so that Run can find it by name.
  duk_push_c_function(engine.get(), &CallFatal, 0);
  duk_put_global_string(engine.get(), "fatal");

  EXPECT_EQ(script.Run("fatal"), "");
  EXPECT_NE(script.ErrorText().find("deliberate fatal error"), std::string::npos) << script.ErrorText();
  EXPECT_NE(script.EngineObject(), engine);  // the failed heap is given up

  script.ExecuteStatement(std::string(kParseCodeScript));
  EXPECT_EQ(script.Run("parseCode", "10"), "0x3130");
}

}  // namespace
}  // namespace ravo
