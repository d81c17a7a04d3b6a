#include "data/JsonDoc.h"

#include "data/JsonLiteral.h"
#include "data/MemberIndex.h"
#include "text/Gbk.h"

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <unordered_map>
#include <utility>

namespace ravo {

using Json = nlohmann::ordered_json;

namespace {

// Objects up to this size are searched member by member; larger ones through a MemberIndex.
constexpr size_t kIndexFrom = 16;

// The document behind a JsonDoc and its copies: the value tree and what speeds up reading it.
struct Tree {
  Json root = Json::object();

  // Indexes of the large objects looked into since the last write that could free an object,
  // keyed by the object. A write that replaces or removes an array or object drops them all,
  // because a freed object's address may come back for another one.
  std::unordered_map<const Json::object_t*, MemberIndex> indexes;

  const Json* Member(const Json::object_t& object, std::string_view name) {
    if (object.size() < kIndexFrom) {
      for (const auto& member : object)
        if (member.first == name) return &member.second;
      return nullptr;
    }
    auto found = indexes.find(&object);
    if (found == indexes.end()) found = indexes.emplace(&object, MemberIndex(object)).first;
    return found->second.Find(object, name);
  }

  // Call after appending a member to the object.
  void Appended(const Json::object_t& object) {
    if (auto found = indexes.find(&object); found != indexes.end()) found->second.Appended(object);
  }

  // Call before a value is overwritten or removed.
  void Replacing(const Json& value) {
    if (value.is_structured()) indexes.clear();
  }

  void SetRoot(Json value) {
    indexes.clear();
    root = std::move(value);
  }
};

}  // namespace

struct JsonDoc::Document : Tree {};

namespace {

// A write past the end of an array fills the gap with nulls, as a script array's holes read in
// JSON; a gap this large is taken for a mistake and the write does nothing.
constexpr size_t kMaxArrayGap = 1 << 16;

constexpr size_t kNoIndex = std::numeric_limits<size_t>::max();

// One step of a path: a member name, or an index in brackets. An index also names an object's
// member, by its decimal text without leading zeros.
struct Step {
  std::string_view name;
  size_t index = kNoIndex;
  bool isIndex = false;
};

// Walks a path step by step without copying it; paths are read on every call, so they must cost
// next to nothing.
class PathSteps {
 public:
  explicit PathSteps(std::string_view path) : path_(path) {}

  // The next step, or false at the end of the path or at a malformed step (then Bad() is true).
  bool Next(Step& step) {
    if (bad_ || pos_ == path_.size()) return false;
    if (path_[pos_] == '[') {
      size_t close = path_.find(']', pos_ + 1);
      if (close == std::string_view::npos || close == pos_ + 1) return Fail();
      std::string_view digits = path_.substr(pos_ + 1, close - pos_ - 1);
      size_t index = 0;
      for (char c : digits) {
        if (c < '0' || c > '9') return Fail();
        // An index too large for any array resolves to nothing rather than wrapping around.
        index = index > (kNoIndex - 10) / 10 ? kNoIndex - 1 : index * 10 + static_cast<size_t>(c - '0');
      }
      while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
      step = Step{digits, index, true};
      pos_ = close + 1;
      return true;
    }
    if (pos_ > 0) {
      if (path_[pos_] != '.') return Fail();
      ++pos_;
    }
    size_t stop = path_.find_first_of(".[", pos_);
    if (stop == std::string_view::npos) stop = path_.size();
    if (stop == pos_) return Fail();
    step = Step{path_.substr(pos_, stop - pos_), kNoIndex, false};
    pos_ = stop;
    return true;
  }

  bool Bad() const { return bad_; }

 private:
  bool Fail() {
    bad_ = true;
    return false;
  }

  std::string_view path_;
  size_t pos_ = 0;
  bool bad_ = false;
};

const Json* Child(Tree& doc, const Json& parent, const Step& step) {
  if (const auto* object = parent.get_ptr<const Json::object_t*>()) return doc.Member(*object, step.name);
  if (const auto* array = parent.get_ptr<const Json::array_t*>())
    return step.isIndex && step.index < array->size() ? &(*array)[step.index] : nullptr;
  return nullptr;
}

const Json* Resolve(Tree& doc, std::string_view path) {
  const Json* value = &doc.root;
  PathSteps steps(path);
  Step step;
  while (steps.Next(step))
    if (!(value = Child(doc, *value, step))) return nullptr;
  return steps.Bad() ? nullptr : value;
}

Json* ResolveForWrite(Tree& doc, std::string_view path) { return const_cast<Json*>(Resolve(doc, path)); }

// The member or element the step names in the parent, created when missing; nullptr when the
// parent is neither an object nor an array.
Json* SlotIn(Tree& doc, Json& parent, const Step& step) {
  if (auto* object = parent.get_ptr<Json::object_t*>()) {
    if (const Json* member = doc.Member(*object, step.name)) return const_cast<Json*>(member);
    object->emplace_back(SanitizeUtf8(step.name), Json());
    doc.Appended(*object);
    return &object->back().second;
  }
  auto* array = parent.get_ptr<Json::array_t*>();
  if (!array || !step.isIndex) return nullptr;
  if (step.index >= array->size()) {
    if (step.index - array->size() > kMaxArrayGap) return nullptr;
    array->resize(step.index + 1);
  }
  return &(*array)[step.index];
}

// The place a write to the path goes, or nullptr when the write must do nothing: a step before
// the last does not resolve, the last step's parent is not an object or array, or the value (of
// nesting depth valueDepth) would sit deeper than any tree may be.
Json* WriteSlot(Tree& doc, std::string_view path, int valueDepth) {
  if (path.empty()) return valueDepth <= kMaxJsonDepth ? &doc.root : nullptr;
  PathSteps steps(path);
  Step last, next;
  if (!steps.Next(last)) return nullptr;
  Json* parent = &doc.root;
  int level = 1;
  while (steps.Next(next)) {
    if (!(parent = const_cast<Json*>(Child(doc, *parent, last)))) return nullptr;
    last = next;
    ++level;
  }
  if (steps.Bad() || level + valueDepth > kMaxJsonDepth) return nullptr;
  return SlotIn(doc, *parent, last);
}

void Replace(Tree& doc, Json& slot, Json value) {
  doc.Replacing(slot);
  slot = std::move(value);
}

void Write(Tree& doc, std::string_view path, Json value, int valueDepth) {
  if (Json* slot = WriteSlot(doc, path, valueDepth)) Replace(doc, *slot, std::move(value));
}

// The value a write puts in: the text as a string, or with raw the value the text denotes.
bool ValueOf(std::string_view text, bool raw, Json& value, int& depth) {
  depth = 0;
  if (!raw) {
    value = Json(SanitizeUtf8(text));
    return true;
  }
  return ReadJsonLiteral(text, value, &depth);
}

std::string Dump(const Json& value) {
  try {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
  } catch (const std::exception&) {
    return {};
  }
}

double NumberOf(const Json& value) {
  switch (value.type()) {
    case Json::value_t::number_integer:
      return static_cast<double>(*value.get_ptr<const Json::number_integer_t*>());
    case Json::value_t::number_unsigned:
      return static_cast<double>(*value.get_ptr<const Json::number_unsigned_t*>());
    case Json::value_t::number_float:
      return *value.get_ptr<const Json::number_float_t*>();
    default:
      return 0;
  }
}

// "%.13g", written without the C locale so that a desktop locale with a decimal comma cannot
// change it.
void AppendNumber(std::string& out, double number) {
  char buffer[64];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, number, std::chars_format::general, 13);
  out.append(buffer, result.ptr);
}

void AppendPlainText(std::string& out, const Json& value) {
  switch (value.type()) {
    case Json::value_t::string:
      out += *value.get_ptr<const Json::string_t*>();
      break;
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
      AppendNumber(out, NumberOf(value));
      break;
    case Json::value_t::boolean:
      out += *value.get_ptr<const Json::boolean_t*>() ? "true" : "false";
      break;
    case Json::value_t::array: {
      bool first = true;
      for (const auto& item : *value.get_ptr<const Json::array_t*>()) {
        if (!first) out += ',';
        first = false;
        AppendPlainText(out, item);
      }
      break;
    }
    case Json::value_t::object:
      out += "[object Object]";
      break;
    default:
      break;
  }
}

std::string TextOf(const Json* value, bool asJson) {
  if (!value) return {};
  if (asJson) return Dump(*value);
  if (const auto* text = value->get_ptr<const Json::string_t*>()) return *text;
  std::string out;
  AppendPlainText(out, *value);
  return out;
}

const Json* ElementOf(const Json* array, int index) {
  if (!array || !array->is_array() || index < 0) return nullptr;
  const auto& items = *array->get_ptr<const Json::array_t*>();
  return static_cast<size_t>(index) < items.size() ? &items[static_cast<size_t>(index)] : nullptr;
}

void EraseElement(Tree& doc, Json* array, size_t index) {
  if (!array) return;
  auto* items = array->get_ptr<Json::array_t*>();
  if (!items || index >= items->size()) return;
  doc.Replacing((*items)[index]);
  items->erase(items->begin() + static_cast<std::ptrdiff_t>(index));
}

}  // namespace

JsonDoc::JsonDoc() : doc_(std::make_shared<Document>()) {}

JsonDoc::JsonDoc(std::shared_ptr<Document> document) : doc_(std::move(document)) {}

JsonDoc::~JsonDoc() = default;

void JsonDoc::Init() { doc_->SetRoot(Json::object()); }

bool JsonDoc::Parse(std::string_view text) {
  doc_->SetRoot(nullptr);
  return ReadJsonLiteral(text, doc_->root) && !doc_->root.is_null();
}

std::string JsonDoc::ToText() const { return Dump(doc_->root); }

void JsonDoc::SetText(std::string_view path, std::string_view value, bool asObject) {
  Json item;
  int depth = 0;
  if (asObject && value.empty()) {
    item = Json::object();
    depth = 1;
  } else if (!ValueOf(value, asObject, item, depth)) {
    return;
  }
  Write(*doc_, path, std::move(item), depth);
}

void JsonDoc::SetJson(std::string_view path, std::string_view json) {
  Json item;
  int depth = 0;
  if (ValueOf(json, true, item, depth)) Write(*doc_, path, std::move(item), depth);
}

void JsonDoc::SetNumber(std::string_view path, double number) {
  Write(*doc_, path, JsonNumber(number), 0);
}

double JsonDoc::GetNumber(std::string_view path) const {
  const Json* value = Resolve(*doc_, path);
  return value ? NumberOf(*value) : 0;
}

std::string JsonDoc::GetJson(std::string_view path) const {
  return TextOf(Resolve(*doc_, path), true);
}

std::string JsonDoc::GetText(std::string_view path, bool asJson) const {
  return TextOf(Resolve(*doc_, path), asJson);
}

JsonDoc JsonDoc::GetObject(std::string_view path) const {
  auto copy = std::make_shared<Document>();
  const Json* value = Resolve(*doc_, path);
  copy->root = value ? *value : Json();
  return JsonDoc(std::move(copy));
}

int JsonDoc::Count(std::string_view path) const {
  const Json* value = Resolve(*doc_, path);
  if (!value || !value->is_structured()) return 0;
  size_t size = value->size();
  return size > static_cast<size_t>(std::numeric_limits<int>::max()) ? std::numeric_limits<int>::max()
                                                                      : static_cast<int>(size);
}

void JsonDoc::Append(std::string_view value, std::string_view path, bool raw) {
  Json item;
  int depth = 0;
  if (!ValueOf(value, raw, item, depth)) return;
  Json* slot = WriteSlot(*doc_, path, depth + 1);
  if (!slot) return;
  if (!slot->is_array()) Replace(*doc_, *slot, Json::array());
  slot->get_ptr<Json::array_t*>()->push_back(std::move(item));
}

JsonDoc JsonDoc::GetElement(int index, std::string_view path) const {
  auto copy = std::make_shared<Document>();
  const Json* element = ElementOf(Resolve(*doc_, path), index);
  copy->root = element ? *element : Json();
  return JsonDoc(std::move(copy));
}

std::string JsonDoc::GetElementText(int index, std::string_view path, bool asJson) const {
  return TextOf(ElementOf(Resolve(*doc_, path), index), asJson);
}

void JsonDoc::SetElement(int index, std::string_view value, bool raw) {
  if (index < 0) return;
  Json item;
  int depth = 0;
  if (!ValueOf(value, raw, item, depth) || 1 + depth > kMaxJsonDepth) return;
  std::string name = std::to_string(index);
  if (Json* slot = SlotIn(*doc_, doc_->root, Step{name, static_cast<size_t>(index), true}))
    Replace(*doc_, *slot, std::move(item));
}

void JsonDoc::RemoveAt(int index) {
  if (index >= 0) EraseElement(*doc_, &doc_->root, static_cast<size_t>(index));
}

void JsonDoc::RemoveElement(std::string_view indexedPath) {
  // The index is the last step; everything before it is the array's path, which may hold
  // indexes of its own ("data[2].list[0]").
  size_t open = indexedPath.rfind('[');
  if (open == std::string_view::npos || indexedPath.back() != ']') return;
  PathSteps last(indexedPath.substr(open));
  Step step;
  if (!last.Next(step) || last.Next(step) || last.Bad()) return;
  EraseElement(*doc_, ResolveForWrite(*doc_, indexedPath.substr(0, open)), step.index);
}

void JsonDoc::ResetTo(int kind) {
  if (kind == 0 || kind == kResetObject)
    doc_->SetRoot(Json::object());
  else if (kind == kResetArray)
    doc_->SetRoot(Json::array());
}

void JsonDoc::SetRoot(std::string_view value, bool raw) {
  Json item;
  int depth = 0;
  if (ValueOf(value, raw, item, depth)) doc_->SetRoot(std::move(item));
}

bool JsonDoc::Exists(std::string_view path) const {
  const Json* value = Resolve(*doc_, path);
  return value && !value->is_null();
}

int JsonDoc::MemberNames(std::vector<std::string>& names, std::string_view path) const {
  names.clear();
  const Json* value = Resolve(*doc_, path);
  if (!value) return 0;
  if (const auto* object = value->get_ptr<const Json::object_t*>()) {
    names.reserve(object->size());
    for (const auto& member : *object) names.push_back(member.first);
  } else if (const auto* array = value->get_ptr<const Json::array_t*>()) {
    names.reserve(array->size());
    for (size_t i = 0; i < array->size(); ++i) names.push_back(std::to_string(i));
  }
  return static_cast<int>(names.size());
}

int JsonDoc::TypeOf(std::string_view path) const {
  const Json* value = Resolve(*doc_, path);
  if (!value) return kAbsent;
  switch (value->type()) {
    case Json::value_t::boolean:
      return kBoolean;
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
      return kNumber;
    case Json::value_t::object:
      return kObject;
    case Json::value_t::array:
      return kArray;
    case Json::value_t::string:
      return kString;
    default:
      return kAbsent;
  }
}

void JsonDoc::Clear() { doc_->SetRoot(Json::object()); }

}  // namespace ravo
