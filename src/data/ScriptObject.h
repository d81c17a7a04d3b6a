#pragma once
// One ECMAScript engine (Duktape) in which a routine defines script functions and calls them with
// text arguments. The only script the program runs is `kParseCodeScript`, which turns a text into
// the hexadecimal token the store's gift endpoint expects.
//
// Texts cross the boundary as UTF-8. Inside the engine a string is a sequence of UTF-16 code
// units, as in any ECMAScript engine: a character outside the BMP becomes a surrogate pair on the
// way in and is joined again on the way out; bytes that are not UTF-8 arrive as U+FFFD.
//
// No operation throws and no engine failure ends the process: a failing call leaves its message in
// ErrorText() and returns false, an empty text or the stored value.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

struct duk_hthread;

namespace ravo {

// The parseCode script, byte for byte: ten lines ended by CR LF.
extern const std::string_view kParseCodeScript;

class ScriptObject {
 public:
  // A new engine whose language is JScript and whose time limit is kDefaultTimeoutMs.
  ScriptObject();
  // A second object on the same engine: code, settings and error text are shared.
  ScriptObject(const ScriptObject&) = default;
  ScriptObject& operator=(const ScriptObject&) = default;
  ~ScriptObject();

  // Runs statements in the global scope; true when they ran without an error.
  bool ExecuteStatement(const std::string& statement);
  // The value of an expression as text; undefined and null give "".
  std::string Eval(const std::string& expression);
  // Drops all code and global variables added so far; the settings stay.
  void Reset();
  // The message of the last failed call, "" when the last call succeeded.
  std::string ErrorText() const;
  // The engine's context, for code that needs Duktape directly. It keeps that heap alive; after a
  // Reset (or a language change) this object works on a fresh heap and the handle on the old one.
  std::shared_ptr<duk_hthread> EngineObject() const;

  // Calls the global function `name`. Only the unbroken run of present arguments counted from the
  // first is passed: (a, b, nullopt, d) passes a and b. Undefined and null results give "", as
  // does a call that fails (ErrorText says why).
  std::string Run(const std::string& name, std::optional<std::string> a1 = std::nullopt,
                  std::optional<std::string> a2 = std::nullopt, std::optional<std::string> a3 = std::nullopt,
                  std::optional<std::string> a4 = std::nullopt, std::optional<std::string> a5 = std::nullopt,
                  std::optional<std::string> a6 = std::nullopt);

  // 0 (or nothing) selects "JScript", 1 selects "vbs", anything else keeps the current language;
  // returns the current language. Switching language starts a fresh heap. There is no VBScript
  // engine here: while the language is "vbs" every call fails with an explaining ErrorText.
  std::string Language(std::optional<int> selector = std::nullopt);

  static constexpr long kDefaultTimeoutMs = 10000;
  // The time limit of each later call in milliseconds; omitted or negative means no limit.
  // Returns the current limit. A script that passes it fails with an error, whatever it catches.
  long Timeout(std::optional<long> milliseconds = std::nullopt);
  // False when the engine was built without the time-limit hook; Timeout then only stores.
  static bool EnforcesTimeout();
  // Stored values without an engine counterpart here; each returns the current value.
  long State(std::optional<long> state = std::nullopt);
  bool AllowUI(std::optional<bool> allow = std::nullopt);
  std::intptr_t SitehWnd(std::optional<std::intptr_t> window = std::nullopt);

  // Adds code (function definitions, globals) to the engine; a failure shows in ErrorText.
  void AddCode(const std::string& code);

  struct Engine;

 private:
  std::shared_ptr<Engine> engine_;
};

}  // namespace ravo
