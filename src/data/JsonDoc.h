#pragma once
// A JSON document read and written by path, the way every reply of the store and the publisher is
// read. Paths are member names joined by "." with zero-based indexes in brackets: "data.shopInfo",
// "data[3].skuName", "[3].title" (the root is an array), and "" for the root itself.
//
// Reads of a path that does not resolve give "", 0 or false; writes whose parent is not an object
// or array do nothing. No operation throws or reports an error. Texts in and out are UTF-8.
//
// Copies share one document: a write through either is seen by both. A document belongs to one
// thread at a time.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace ravo {

class JsonDoc {
 public:
  // Type codes of TypeOf.
  static constexpr int kAbsent = 0;  // also null
  static constexpr int kBoolean = 1;
  static constexpr int kNumber = 2;
  static constexpr int kObject = 4;
  static constexpr int kArray = 5;
  static constexpr int kString = 6;

  // Kinds of ResetTo.
  static constexpr int kResetObject = 4;  // so is 0
  static constexpr int kResetArray = 5;

  // The root is an empty object.
  JsonDoc();
  JsonDoc(const JsonDoc&) = default;
  JsonDoc& operator=(const JsonDoc&) = default;
  ~JsonDoc();

  // The root becomes an empty object.
  void Init();

  // Replaces the document with the value of the text: JSON, or a JavaScript object literal of plain
  // data (unquoted member names, single quotes, comments, trailing commas). Nothing is evaluated.
  // False, with a null root, when the text is not one whole literal; false also for "null".
  bool Parse(std::string_view text);

  // Compact JSON of the root.
  std::string ToText() const;

  // The member at the path becomes the string; with asObject the value the text denotes as JSON
  // ("" counting as an empty object), and nothing happens when it denotes none.
  void SetText(std::string_view path, std::string_view value, bool asObject = false);
  // The member at the path becomes the value of the JSON text; nothing happens when it has none.
  void SetJson(std::string_view path, std::string_view json);
  void SetNumber(std::string_view path, double number);

  // The number at the path; 0 when absent or not a number.
  double GetNumber(std::string_view path) const;
  // Compact JSON of the value at the path; "" when absent.
  std::string GetJson(std::string_view path) const;
  // The value at the path as text: a number as "%.13g" writes it, a string as is, "" for absent or
  // null, an array's element texts joined by ",", "[object Object]" for an object, "true"/"false".
  // With asJson, as GetJson.
  std::string GetText(std::string_view path, bool asJson = false) const;

  // A new, independent document holding a copy of the value at the path (null when absent).
  JsonDoc GetObject(std::string_view path) const;

  // Elements of an array or members of an object at the path; 0 for anything else.
  int Count(std::string_view path = {}) const;

  // Makes the value at the path an array unless it is one, then appends the value: the string, or
  // with raw the value its text denotes (nothing happens when it denotes none).
  void Append(std::string_view value, std::string_view path = {}, bool raw = false);

  // A new, independent document holding a copy of element index of the array at the path.
  JsonDoc GetElement(int index, std::string_view path = {}) const;
  // Element index of the array at the path, read as by GetText.
  std::string GetElementText(int index, std::string_view path = {}, bool asJson = false) const;

  // Element index of the root array becomes the string, or with raw the value its text denotes.
  void SetElement(int index, std::string_view value, bool raw = false);
  // Removes element index of the root array; later elements move down.
  void RemoveAt(int index);
  // Removes the element named by a path ending in "[index]", e.g. "data.list[2]".
  void RemoveElement(std::string_view indexedPath);

  // Kind 0 or kResetObject: the root becomes an empty object; kResetArray: an empty array; any
  // other kind: nothing happens.
  void ResetTo(int kind);
  // The root becomes the string, or with raw the value its text denotes.
  void SetRoot(std::string_view value, bool raw = false);

  // True when the value at the path is neither absent nor null.
  bool Exists(std::string_view path) const;
  // Replaces names with the member names of the object at the path in document order (for an array
  // its indexes in decimal) and returns how many.
  int MemberNames(std::vector<std::string>& names, std::string_view path = {}) const;
  // kAbsent, kBoolean, kNumber, kObject, kArray or kString.
  int TypeOf(std::string_view path = {}) const;

  // The root becomes an empty object.
  void Clear();

 private:
  struct Document;
  explicit JsonDoc(std::shared_ptr<Document> document);

  std::shared_ptr<Document> doc_;
};

}  // namespace ravo
