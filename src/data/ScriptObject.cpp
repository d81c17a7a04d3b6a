#include "data/ScriptObject.h"
#include "text/Utf8.h"

#include <csetjmp>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <type_traits>
#include <utility>

#include "duktape.h"

namespace ravo {

// Kept byte for byte, CR LF line ends and indentation included; the token does not depend on the
// layout, but the text is the one the gift query has always run.
const std::string_view kParseCodeScript =
    "var parseCode = function (str) {\r\n"
    "            if(str === \"\")\r\n"
    "                return \"\";\r\n"
    "            var hexCharCode = [];\r\n"
    "            hexCharCode.push(\"0x\");\r\n"
    "            for(var i = 0; i < str.length; i++) {\r\n"
    "                hexCharCode.push((str.charCodeAt(i)).toString(16));\r\n"
    "            }\r\n"
    "            return hexCharCode.join(\"\");\r\n"
    "        };\r\n";

namespace {

constexpr std::string_view kJScript = "JScript";
constexpr std::string_view kVbs = "vbs";

// ---- text between UTF-8 and the engine's form --------------------------------------------------

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one character at p (n bytes left). Ill-formed input yields U+FFFD and consumes the
// maximal ill-formed prefix, so decoding always advances. With allowSurrogates the three-byte
// forms of U+D800..U+DFFF are accepted, as the engine writes them.
std::size_t DecodeOne(const unsigned char* p, std::size_t n, bool allowSurrogates, char32_t& cp) {
  const Utf8Char c = DecodeUtf8(std::string_view(reinterpret_cast<const char*>(p), n), allowSurrogates);
  cp = c.code;
  return c.length;
}

bool IsAscii(const char* data, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i)
    if (static_cast<unsigned char>(data[i]) >= 0x80) return false;
  return true;
}

// Duktape keeps strings as CESU-8: a script sees UTF-16 code units (charCodeAt of an emoji gives
// the high surrogate) only if a character outside the BMP arrives as a surrogate pair.
std::string ToEngineText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  std::size_t i = 0;
  while (i < text.size()) {
    char32_t cp;
    i += DecodeOne(p + i, text.size() - i, false, cp);
    if (cp >= 0x10000) {
      cp -= 0x10000;
      AppendCodePoint(out, 0xD800 + (cp >> 10));
      AppendCodePoint(out, 0xDC00 + (cp & 0x3FF));
    } else {
      AppendCodePoint(out, cp);
    }
  }
  return out;
}

// ASCII reads the same in both forms; a token is all ASCII both ways, and it is made for every
// query of a pass, so it skips the copy and the decoding.
std::string_view EngineView(std::string_view text, std::string& storage) {
  if (IsAscii(text.data(), text.size())) return text;
  storage = ToEngineText(text);
  return storage;
}

std::string FromEngineText(const char* data, std::size_t size) {
  if (IsAscii(data, size)) return std::string(data, size);
  std::string out;
  out.reserve(size);
  const auto* p = reinterpret_cast<const unsigned char*>(data);
  std::size_t i = 0;
  while (i < size) {
    char32_t cp;
    i += DecodeOne(p + i, size - i, true, cp);
    if (cp >= 0xD800 && cp <= 0xDBFF && i < size) {
      char32_t low;
      const std::size_t used = DecodeOne(p + i, size - i, true, low);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        i += used;
        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
      }
    }
    if (cp >= 0xD800 && cp <= 0xDFFF) cp = kReplacement;
    AppendCodePoint(out, cp);
  }
  return out;
}

std::int64_t MonotonicNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// ---- one Duktape heap --------------------------------------------------------------------------

// Every block the engine allocates carries this header, so that the heap's memory can be capped
// and, after a fatal error, released without asking the broken engine.
struct alignas(std::max_align_t) BlockHeader {
  BlockHeader* prev;
  BlockHeader* next;
  std::size_t size;
};

// A script call allocates and frees a few dozen small blocks (strings, arrays, activations), and
// malloc and free cost more than the list keeping here: freed small blocks wait on a list of their
// size class and the next block of that class reuses one. What waits is bounded, so a script that
// once used much memory does not keep it held after it is done.
constexpr std::size_t kClassBytes = 16;
constexpr std::size_t kPooledClasses = 32;  // blocks up to 512 bytes
#if defined(__SANITIZE_ADDRESS__)
#define RAVO_SCRIPT_HEAP_UNPOOLED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define RAVO_SCRIPT_HEAP_UNPOOLED 1
#endif
#endif
#ifdef RAVO_SCRIPT_HEAP_UNPOOLED
// Under AddressSanitizer every freed block goes back to it, so that the engine's use of one
// after its free is still caught.
constexpr std::size_t kPoolRetainLimit = 0;
#else
constexpr std::size_t kPoolRetainLimit = 1u << 20;
#endif

std::size_t SizeClass(std::size_t size) { return (size + kClassBytes - 1) / kClassBytes; }

// The heap's udata. Our Duktape build calls the function in the first member from its
// execution-time check (see the Duktape block of the build files), so it must stay first.
struct HeapGuard {
  int (*timedOut)(void* udata);
  std::int64_t deadlineNs;  // CLOCK_MONOTONIC; 0 = no limit
  bool fatalArmed;
  std::jmp_buf fatalJump;
  char fatalMessage[160];
  BlockHeader blocks;  // sentinel of the list of live blocks
  std::size_t bytes;
  BlockHeader* pooled[kPooledClasses + 1];  // freed blocks by size class, chained through `next`
  std::size_t pooledBytes;
};
static_assert(std::is_standard_layout_v<HeapGuard>);
static_assert(offsetof(HeapGuard, timedOut) == 0);

// The parseCode script needs a few hundred kilobytes; a script that wants more than this is
// broken, and failing it with an allocation error beats letting it take the machine's memory.
constexpr std::size_t kHeapMemoryLimit = 64u << 20;

int HeapTimedOut(void* udata) {
  const auto* guard = static_cast<const HeapGuard*>(udata);
  return guard->deadlineNs != 0 && MonotonicNs() >= guard->deadlineNs;
}

void Unlink(BlockHeader* block) {
  block->prev->next = block->next;
  block->next->prev = block->prev;
}

void* Link(HeapGuard& guard, BlockHeader* block, std::size_t size) {
  block->size = size;
  block->prev = &guard.blocks;
  block->next = guard.blocks.next;
  guard.blocks.next->prev = block;
  guard.blocks.next = block;
  guard.bytes += size;
  return block + 1;
}

// A block of `size` bytes, from the pool when one of its class waits there. A pooled class's
// blocks are all made at the class's full size, so any of them fits any size of the class.
BlockHeader* NewBlock(HeapGuard& guard, std::size_t size) {
  const std::size_t sizeClass = SizeClass(size);
  if (sizeClass > kPooledClasses) return static_cast<BlockHeader*>(std::malloc(sizeof(BlockHeader) + size));
  if (BlockHeader* block = guard.pooled[sizeClass]) {
    guard.pooled[sizeClass] = block->next;
    guard.pooledBytes -= sizeClass * kClassBytes;
    return block;
  }
  return static_cast<BlockHeader*>(std::malloc(sizeof(BlockHeader) + sizeClass * kClassBytes));
}

// Gives up an unlinked block: to its class's pool while the pool has room, else to the system.
void DropBlock(HeapGuard& guard, BlockHeader* block) {
  const std::size_t sizeClass = SizeClass(block->size);
  if (sizeClass <= kPooledClasses && guard.pooledBytes + sizeClass * kClassBytes <= kPoolRetainLimit) {
    block->next = guard.pooled[sizeClass];
    guard.pooled[sizeClass] = block;
    guard.pooledBytes += sizeClass * kClassBytes;
    return;
  }
  std::free(block);
}

void HeapFree(void* udata, void* pointer) {
  if (pointer == nullptr) return;
  auto& guard = *static_cast<HeapGuard*>(udata);
  BlockHeader* block = static_cast<BlockHeader*>(pointer) - 1;
  Unlink(block);
  guard.bytes -= block->size;
  DropBlock(guard, block);
}

void* HeapAlloc(void* udata, duk_size_t size) {
  auto& guard = *static_cast<HeapGuard*>(udata);
  if (size == 0 || size > kHeapMemoryLimit - guard.bytes) return nullptr;  // the engine collects and retries
  BlockHeader* block = NewBlock(guard, size);
  return block != nullptr ? Link(guard, block, size) : nullptr;
}

void* HeapRealloc(void* udata, void* pointer, duk_size_t size) {
  if (pointer == nullptr) return HeapAlloc(udata, size);
  if (size == 0) {
    HeapFree(udata, pointer);
    return nullptr;
  }
  auto& guard = *static_cast<HeapGuard*>(udata);
  BlockHeader* block = static_cast<BlockHeader*>(pointer) - 1;
  if (size > block->size && size - block->size > kHeapMemoryLimit - guard.bytes) return nullptr;
  const std::size_t oldClass = SizeClass(block->size);
  const std::size_t newClass = SizeClass(size);
  if (oldClass == newClass) {
    guard.bytes = guard.bytes - block->size + size;
    block->size = size;
    return pointer;
  }
  if (oldClass <= kPooledClasses || newClass <= kPooledClasses) {
    // A pooled block on either side: a new block and a copy, as its capacity is its class's.
    BlockHeader* moved = NewBlock(guard, size);
    if (moved == nullptr) return nullptr;  // the old block is still valid
    std::memcpy(moved + 1, pointer, block->size < size ? block->size : size);
    Unlink(block);
    guard.bytes -= block->size;
    DropBlock(guard, block);
    return Link(guard, moved, size);
  }
  Unlink(block);
  guard.bytes -= block->size;
  auto* moved = static_cast<BlockHeader*>(std::realloc(block, sizeof(BlockHeader) + size));
  if (moved == nullptr) {
    Link(guard, block, block->size);  // the old block is still valid
    return nullptr;
  }
  return Link(guard, moved, size);
}

// Duktape calls this for errors it cannot throw anywhere (and would abort() otherwise). Inside one
// of our calls we jump back to that call, which gives the heap up; the engine is never entered
// again and its memory is released block by block.
void HeapFatal(void* udata, const char* message) {
  auto* guard = static_cast<HeapGuard*>(udata);
  if (guard != nullptr && guard->fatalArmed) {
    guard->fatalArmed = false;
    std::strncpy(guard->fatalMessage, message != nullptr ? message : "", sizeof guard->fatalMessage - 1);
    guard->fatalMessage[sizeof guard->fatalMessage - 1] = '\0';
    std::longjmp(guard->fatalJump, 1);
  }
  // Only reachable from code that drives the engine directly through EngineObject().
  std::abort();
}

struct Heap {
  HeapGuard guard{};
  duk_context* ctx = nullptr;
  bool broken = false;  // after a fatal error: not handed back to the engine

  Heap() {
    guard.timedOut = &HeapTimedOut;
    guard.blocks.prev = guard.blocks.next = &guard.blocks;
    ctx = duk_create_heap(&HeapAlloc, &HeapRealloc, &HeapFree, &guard, &HeapFatal);
  }
  Heap(const Heap&) = delete;
  Heap& operator=(const Heap&) = delete;
  ~Heap() {
    if (ctx != nullptr && !broken) {
      // Finalizers run during destruction; they get a second and no more.
      guard.deadlineNs = MonotonicNs() + 1000000000;
      if (setjmp(guard.fatalJump) == 0) {
        guard.fatalArmed = true;
        duk_destroy_heap(ctx);
      }
      guard.fatalArmed = false;
    }
    while (guard.blocks.next != &guard.blocks) HeapFree(&guard, guard.blocks.next + 1);
    for (BlockHeader*& list : guard.pooled) {
      while (BlockHeader* block = list) {
        list = block->next;
        std::free(block);
      }
    }
  }
};

enum class Outcome { kOk, kScriptError, kFatal };

// Runs `fn` as a protected call and leaves its one result (or the error) as text in `text`.
// `fn` must leave a string on the stack; its frame and ours hold nothing that needs destroying,
// because a fatal error longjmps across them.
Outcome CallProtected(Heap& heap, duk_safe_call_function fn, void* udata, std::string& text) {
  if (setjmp(heap.guard.fatalJump) != 0) return Outcome::kFatal;
  heap.guard.fatalArmed = true;
  const bool ok = duk_safe_call(heap.ctx, fn, udata, 0, 1) == DUK_EXEC_SUCCESS;
  duk_size_t size = 0;
  // A call that succeeds leaves a string; only an error value needs the coercion, which is a
  // protected call of its own.
  const char* data = ok && duk_is_string(heap.ctx, -1) ? duk_get_lstring(heap.ctx, -1, &size)
                                                       : duk_safe_to_lstring(heap.ctx, -1, &size);
  heap.guard.fatalArmed = false;
  try {
    text = FromEngineText(data, size);
  } catch (const std::bad_alloc&) {
    text.clear();
  }
  duk_pop(heap.ctx);
  return ok ? Outcome::kOk : Outcome::kScriptError;
}

// Replaces the value on top by its text; undefined and null become "".
void ResultToText(duk_context* ctx) {
  if (duk_is_null_or_undefined(ctx, -1)) {
    duk_pop(ctx);
    duk_push_string(ctx, "");
  } else {
    duk_to_string(ctx, -1);
  }
}

struct EvalRequest {
  std::string_view source;
  bool keepValue;
};

duk_ret_t EvalCall(duk_context* ctx, void* udata) {
  const auto* request = static_cast<const EvalRequest*>(udata);
  duk_eval_lstring(ctx, request->source.data(), request->source.size());
  if (request->keepValue) {
    ResultToText(ctx);
  } else {
    duk_pop(ctx);
    duk_push_string(ctx, "");
  }
  return 1;
}

struct RunRequest {
  std::string_view name;
  std::string_view args[6];
  int argc;
};

duk_ret_t RunCall(duk_context* ctx, void* udata) {
  const auto* request = static_cast<const RunRequest*>(udata);
  duk_get_global_lstring(ctx, request->name.data(), request->name.size());
  if (!duk_is_callable(ctx, -1)) {
    // The name as the engine keeps it, cut at a NUL as a C format argument would be anyway.
    duk_push_lstring(ctx, request->name.data(), request->name.size());
    duk_error(ctx, DUK_ERR_TYPE_ERROR, "'%s' is not a function", duk_get_string(ctx, -1));
  }
  for (int i = 0; i < request->argc; ++i) {
    duk_push_lstring(ctx, request->args[i].data(), request->args[i].size());
  }
  duk_call(ctx, request->argc);
  ResultToText(ctx);
  return 1;
}

}  // namespace

struct ScriptObject::Engine {
  std::shared_ptr<Heap> heap;
  std::string language{kJScript};
  // A token script runs in microseconds; a script that runs for seconds is stuck, and it would
  // hold its worker thread (and with it the busy flag) forever. Ten seconds is far beyond any
  // honest script and still short enough for the user to see the run move on.
  long timeoutMs = kDefaultTimeoutMs;
  long state = 0;
  bool allowUi = true;
  std::intptr_t siteWindow = 0;
  std::string error;

  // The heap to run on, made on first use; nullptr (with the reason in `error`) when none can be.
  Heap* Ready() {
    if (language != kJScript) {
      error = "no VBScript engine is available; select JScript";
      return nullptr;
    }
    if (!heap) {
      auto fresh = std::make_shared<Heap>();
      if (fresh->ctx == nullptr) {
        error = "the script engine could not be created";
        return nullptr;
      }
      heap = std::move(fresh);
    }
    return heap.get();
  }

  bool Call(duk_safe_call_function fn, void* udata, std::string& text) {
    Heap* h = Ready();
    if (h == nullptr) {
      text.clear();
      return false;
    }
    std::shared_ptr<Heap> keep = heap;  // a fatal error drops `heap`; the guard must outlive the call
    h->guard.deadlineNs = timeoutMs >= 0 ? MonotonicNs() + static_cast<std::int64_t>(timeoutMs) * 1000000 : 0;
    const Outcome outcome = CallProtected(*h, fn, udata, text);
    // Read the clock again only for a call that failed.
    const bool timedOut = outcome == Outcome::kScriptError && h->guard.deadlineNs != 0 &&
                          HeapTimedOut(&h->guard) && text.find("execution timeout") != std::string::npos;
    h->guard.deadlineNs = 0;
    switch (outcome) {
      case Outcome::kOk:
        error.clear();
        return true;
      case Outcome::kScriptError:
        error = timedOut ? "the script ran longer than its limit of " + std::to_string(timeoutMs) + " ms" : text;
        if (error.empty()) error = "script error";
        text.clear();
        return false;
      case Outcome::kFatal:
        h->broken = true;
        error = std::string("the script engine failed: ") + h->guard.fatalMessage;
        heap.reset();
        text.clear();
        return false;
    }
    return false;
  }
};

ScriptObject::ScriptObject() : engine_(std::make_shared<Engine>()) {}

ScriptObject::~ScriptObject() = default;

bool ScriptObject::ExecuteStatement(const std::string& statement) {
  try {
    std::string storage;
    EvalRequest request{EngineView(statement, storage), false};
    std::string ignored;
    return engine_->Call(&EvalCall, &request, ignored);
  } catch (const std::bad_alloc&) {
    engine_->error = "out of memory";
    return false;
  }
}

std::string ScriptObject::Eval(const std::string& expression) {
  try {
    std::string storage;
    EvalRequest request{EngineView(expression, storage), true};
    std::string value;
    engine_->Call(&EvalCall, &request, value);
    return value;
  } catch (const std::bad_alloc&) {
    engine_->error = "out of memory";
    return {};
  }
}

void ScriptObject::AddCode(const std::string& code) { ExecuteStatement(code); }

void ScriptObject::Reset() {
  engine_->heap.reset();
  engine_->error.clear();
}

std::string ScriptObject::ErrorText() const { return engine_->error; }

std::shared_ptr<duk_hthread> ScriptObject::EngineObject() const {
  try {
    Heap* h = engine_->Ready();
    if (h == nullptr) return nullptr;
    return std::shared_ptr<duk_hthread>(engine_->heap, h->ctx);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

std::string ScriptObject::Run(const std::string& name, std::optional<std::string> a1, std::optional<std::string> a2,
                              std::optional<std::string> a3, std::optional<std::string> a4,
                              std::optional<std::string> a5, std::optional<std::string> a6) {
  try {
    const std::optional<std::string>* given[6] = {&a1, &a2, &a3, &a4, &a5, &a6};
    std::string storage[7];
    RunRequest request{};
    request.name = EngineView(name, storage[6]);
    while (request.argc < 6 && given[request.argc]->has_value()) {
      request.args[request.argc] = EngineView(**given[request.argc], storage[request.argc]);
      ++request.argc;
    }
    std::string value;
    engine_->Call(&RunCall, &request, value);
    return value;
  } catch (const std::bad_alloc&) {
    engine_->error = "out of memory";
    return {};
  }
}

std::string ScriptObject::Language(std::optional<int> selector) {
  const int choice = selector.value_or(0);
  std::string_view wanted = engine_->language;
  if (choice == 0) wanted = kJScript;
  if (choice == 1) wanted = kVbs;
  if (wanted != engine_->language) {
    engine_->language = std::string(wanted);
    engine_->heap.reset();  // code of one language means nothing to the other
  }
  return engine_->language;
}

bool ScriptObject::EnforcesTimeout() {
#if defined(RAVO_DUKTAPE_TIMEOUT) && RAVO_DUKTAPE_TIMEOUT
  return true;
#else
  return false;
#endif
}

long ScriptObject::Timeout(std::optional<long> milliseconds) {
  engine_->timeoutMs = milliseconds.value_or(-1);
  if (engine_->timeoutMs < 0) engine_->timeoutMs = -1;
  return engine_->timeoutMs;
}

long ScriptObject::State(std::optional<long> state) {
  if (state) engine_->state = *state;
  return engine_->state;
}

bool ScriptObject::AllowUI(std::optional<bool> allow) {
  if (allow) engine_->allowUi = *allow;
  return engine_->allowUi;
}

std::intptr_t ScriptObject::SitehWnd(std::optional<std::intptr_t> window) {
  if (window) engine_->siteWindow = *window;
  return engine_->siteWindow;
}

}  // namespace ravo
