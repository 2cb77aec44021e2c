#pragma once

// The participants of this process, noted as their transports first send.
// Their writers often deliver in process, so the guard never hears them on
// the network and would judge a forged number under one by its size alone;
// but a writer cannot have written more than a burst plus the rate over its
// participant's life.

#include <cstdint>

namespace korvan::middleware {

// Notes `prefix` (12 bytes) as a participant of this process first heard
// sending at now_ns (steady clock); a prefix noted before keeps its time.
void NoteOwnParticipant(const std::uint8_t* prefix, std::int64_t now_ns);

// When `prefix` is a participant of this process: when it first sent, in
// steady-clock nanoseconds; otherwise -1.
std::int64_t OwnParticipantSince(const std::uint8_t* prefix);

} // namespace korvan::middleware
