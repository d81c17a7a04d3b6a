/*
 * Maps member names to positions in an object's member vector through a hash table with linear
 * probing. Start turns a name into its first slot, and Add and Find walk on from there, comparing
 * against the names held in the object itself. The caller must therefore pass the same object
 * every time and report each append through Appended before making the next. Growth rebuilds the
 * whole table from the object.
 */
#include "data/MemberIndex.h"

#include <cstring>
#include <random>

namespace ravo {
namespace {

struct Key {
  uint64_t k0 = 0x0706050403020100ull;
  uint64_t k1 = 0x0f0e0d0c0b0a0908ull;
};

// Drawn once, on first use, and then fixed: slots already filled were placed under this key, so a
// later change would make their names unfindable.
const Key& ProgramKey() {
  static const Key key = [] {
    Key drawn;
    try {
      std::random_device device;
      drawn.k0 = (uint64_t{device()} << 32) ^ device();
      drawn.k1 = (uint64_t{device()} << 32) ^ device();
    } catch (const std::exception&) {
      // No source of randomness: the fixed key still spreads ordinary names evenly.
    }
    return drawn;
  }();
  return key;
}

// Needs bits between 1 and 63, since a shift by 64 is undefined.
constexpr uint64_t Rotate(uint64_t x, int bits) { return (x << bits) | (x >> (64 - bits)); }

struct SipState {
  uint64_t v0, v1, v2, v3;

  void Round() {
    v0 += v1;
    v1 = Rotate(v1, 13);
    v1 ^= v0;
    v0 = Rotate(v0, 32);
    v2 += v3;
    v3 = Rotate(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = Rotate(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = Rotate(v1, 17);
    v1 ^= v2;
    v2 = Rotate(v2, 32);
  }

  void Absorb(uint64_t word) {
    v3 ^= word;
    Round();
    v0 ^= word;
  }
};

// Takes at most 8 bytes; the bytes 61 62 give 0x6261, and size 0 gives 0.
uint64_t LittleEndianWord(const unsigned char* p, size_t size) {
  uint64_t word = 0;
  for (size_t i = 0; i < size; ++i) word |= uint64_t{p[i]} << (8 * i);
  return word;
}

// SipHash-1-3 of the bytes under the program's random key.
uint64_t KeyedHash(std::string_view bytes) {
  const Key& key = ProgramKey();
  SipState s{key.k0 ^ 0x736f6d6570736575ull, key.k1 ^ 0x646f72616e646f6dull, key.k0 ^ 0x6c7967656e657261ull,
             key.k1 ^ 0x7465646279746573ull};
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const size_t whole = bytes.size() / 8 * 8;
  for (size_t i = 0; i < whole; i += 8) s.Absorb(LittleEndianWord(p + i, 8));
  // The length goes in the top byte above the 0 to 7 leftover bytes, so names differing only in
  // trailing zero bytes still hash differently. A 10-byte name puts 10 above its last two bytes.
  s.Absorb((uint64_t{bytes.size()} << 56) | LittleEndianWord(p + whole, bytes.size() - whole));
  s.v2 ^= 0xff;
  s.Round();
  s.Round();
  s.Round();
  return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

}  // namespace

MemberIndex::MemberIndex(const Object& object, size_t expected) {
  // Stays a power of two because probing wraps with a mask; 20 members need 40 slots and get 64.
  size_t capacity = 16;
  while (capacity < std::max(object.size(), expected) * 2) capacity *= 2;
  slots_.assign(capacity, 0);
  for (size_t i = 0; i < object.size(); ++i) Add(object, i);
}

const MemberIndex::Json* MemberIndex::Find(const Object& object, std::string_view name) const {
  const size_t mask = slots_.size() - 1;
  // Ends only because the table always keeps an empty slot.
  for (size_t slot = Start(name);; slot = (slot + 1) & mask) {
    const size_t entry = slots_[slot];
    if (entry == 0) return nullptr;
    const auto& member = object.begin()[static_cast<std::ptrdiff_t>(entry - 1)];
    if (member.first == name) return &member.second;
  }
}

void MemberIndex::Appended(const Object& object) {
  // At most half full, so that a search meets an empty slot soon.
  if (object.size() * 2 > slots_.size()) {
    *this = MemberIndex(object);
    return;
  }
  Add(object, object.size() - 1);
}

size_t MemberIndex::Start(std::string_view name) const {
  return static_cast<size_t>(KeyedHash(name)) & (slots_.size() - 1);
}

void MemberIndex::Add(const Object& object, size_t position) {
  const std::string& name = object.begin()[static_cast<std::ptrdiff_t>(position)].first;
  const size_t mask = slots_.size() - 1;
  size_t slot = Start(name);
  // A repeated name takes no slot, which keeps Find on the first member.
  for (; slots_[slot] != 0; slot = (slot + 1) & mask)
    if (object.begin()[static_cast<std::ptrdiff_t>(slots_[slot] - 1)].first == name) return;
  slots_[slot] = position + 1;
}

}  // namespace ravo
