#include "middleware/own_participants.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <mutex>

namespace korvan::middleware {
namespace {

// Room for the participants a process keeps at once; the oldest note gives
// way to a new one, by then most likely of a participant long deleted.
constexpr std::size_t kOwnRoom = 64;

struct OwnNote {
  std::array<std::uint8_t, 12> prefix{};
  std::int64_t since_ns = -1;
};

struct OwnRegistry {
  std::mutex mutex;
  std::array<OwnNote, kOwnRoom> notes{};
  std::size_t next = 0;
};

OwnRegistry& OwnParticipants() {
  static OwnRegistry registry;
  return registry;
}

OwnNote* FindOwn(OwnRegistry& registry, const std::uint8_t* prefix) {
  for (auto& note : registry.notes) {
    if (note.since_ns >= 0 && std::memcmp(note.prefix.data(), prefix, 12) == 0) {
      return &note;
    }
  }
  return nullptr;
}

} // namespace

void NoteOwnParticipant(const std::uint8_t* prefix, std::int64_t now_ns) {
  auto& registry = OwnParticipants();
  std::lock_guard<std::mutex> lock(registry.mutex);
  if (FindOwn(registry, prefix) != nullptr) {
    return;
  }
  OwnNote& note = registry.notes[registry.next];
  std::copy_n(prefix, 12, note.prefix.begin());
  note.since_ns = now_ns;
  registry.next = (registry.next + 1) % kOwnRoom;
}

std::int64_t OwnParticipantSince(const std::uint8_t* prefix) {
  auto& registry = OwnParticipants();
  std::lock_guard<std::mutex> lock(registry.mutex);
  const OwnNote* note = FindOwn(registry, prefix);
  return note != nullptr ? note->since_ns : -1;
}

} // namespace korvan::middleware
