#pragma once
// Finding a member of a large object by name without searching its members one by one.
//
// Replies put arrays of records beside many other members, and every record read by path looks its
// way through them; reading a reply also checks each name against those before it. Done by
// searching, either costs in the square of the object's size. The names come from the other side
// of the network, so they are hashed under a key drawn at random for each run of the program:
// names chosen to collide cannot turn the table back into a search.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <string_view>
#include <vector>

namespace ravo {

class MemberIndex {
 public:
  using Json = nlohmann::ordered_json;
  using Object = Json::object_t;

  // An index of the object's members, with room for `expected` of them before it grows.
  explicit MemberIndex(const Object& object, size_t expected = 0);

  // The first member of the name, or nullptr.
  const Json* Find(const Object& object, std::string_view name) const;

  // The object's last member has just been appended. A name it already holds keeps pointing to
  // the earlier member.
  void Appended(const Object& object);

 private:
  size_t Start(std::string_view name) const;
  void Add(const Object& object, size_t position);

  // Positions only, never names or pointers into the members, so the index stays right when the
  // member vector moves. Each slot holds position + 1; 0 marks an empty slot.
  std::vector<size_t> slots_;
};

}  // namespace ravo
