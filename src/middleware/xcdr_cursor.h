#pragma once

// Reading an XCDR2 payload the way Fast CDR 2 deserialises it, within bounds:
// every read stays inside the innermost DHEADER or member that holds it, so a
// walk of a type either ends within its bytes or fails. Positions count from
// the start of the payload after its encapsulation, which alignment is
// relative to; XCDR2 aligns nothing past 4 bytes.

#include <cstddef>
#include <cstdint>

#include "middleware/rtps_submessage.h"

namespace korvan::middleware::xcdr {

class Cursor {
public:
  Cursor(const std::uint8_t* data, std::size_t size, bool little_endian)
      : data_(data), end_(size), le_(little_endian) {}

  std::size_t pos() const { return pos_; }
  std::size_t left() const { return end_ - pos_; }

  bool Align(std::size_t width) {
    if (width <= 1) {
      return true;
    }
    const std::size_t to = (pos_ + width - 1) & ~(width - 1);
    if (to > end_) {
      return false;
    }
    pos_ = to;
    return true;
  }
  bool Skip(std::uint64_t n) {
    if (n > left()) {
      return false;
    }
    pos_ += static_cast<std::size_t>(n);
    return true;
  }
  bool U8(std::uint8_t& value) {
    if (left() < 1) {
      return false;
    }
    value = data_[pos_++];
    return true;
  }
  bool U16(std::uint16_t& value) {
    if (!Align(2) || left() < 2) {
      return false;
    }
    value = rtps_wire::ReadU16(data_ + pos_, le_);
    pos_ += 2;
    return true;
  }
  bool U32(std::uint32_t& value) {
    if (!Align(4) || left() < 4) {
      return false;
    }
    value = rtps_wire::ReadU32(data_ + pos_, le_);
    pos_ += 4;
    return true;
  }
  // Steps back over bytes just read (a length that is also the member's first word).
  void Rewind(std::size_t n) { pos_ -= n; }
  // A primitive that is read and not looked at.
  bool Primitive(std::size_t width) { return Align(width < 4 ? width : 4) && Skip(width); }

  // Narrows the readable bytes to the `size` that follow; false when the
  // enclosing bound holds fewer. Returns the previous end through `outer`.
  bool Enter(std::uint64_t size, std::size_t& outer) {
    if (size > left()) {
      return false;
    }
    outer = end_;
    end_ = pos_ + static_cast<std::size_t>(size);
    return true;
  }
  // Leaves a bound entered before: the rest of its bytes are passed over.
  void LeaveAtEnd(std::size_t outer) {
    pos_ = end_;
    end_ = outer;
  }
  // Leaves it where the reading stands (a sequence counting no element).
  void LeaveHere(std::size_t outer) { end_ = outer; }
  bool AtEnd() const { return pos_ == end_; }

private:
  const std::uint8_t* data_;
  std::size_t end_;
  bool le_;
  std::size_t pos_ = 0;
};

// An appendable type: a DHEADER, then `body` within it; what the body leaves
// of it (members of a later version) is passed over.
template <typename Body>
bool Delimited(Cursor& c, Body&& body) {
  std::uint32_t size = 0;
  std::size_t outer = 0;
  if (!c.U32(size) || !c.Enter(size, outer) || !body(c)) {
    return false;
  }
  c.LeaveAtEnd(outer);
  return true;
}

// A sequence of non-primitive elements: a DHEADER, the count, then exactly
// that many elements filling the DHEADER. Fast CDR sizes the vector from the
// count before it reads one element, so every element must be walked; each
// takes at least one byte, which bounds the walk by the bytes.
template <typename Element>
bool Sequence(Cursor& c, Element&& element) {
  std::uint32_t size = 0;
  std::uint32_t count = 0;
  std::size_t outer = 0;
  if (!c.U32(size) || !c.Enter(size, outer) || !c.U32(count)) {
    return false;
  }
  if (count == 0) {
    // Fast CDR stops after the count, whatever the DHEADER says.
    c.LeaveHere(outer);
    return true;
  }
  for (std::uint32_t i = 0; i < count; ++i) {
    if (c.AtEnd() || !element(c)) {
      return false;
    }
  }
  if (!c.AtEnd()) {
    return false;
  }
  c.LeaveAtEnd(outer);
  return true;
}

// A sequence of primitives of `width` bytes: the count, then the elements.
inline bool PrimitiveSequence(Cursor& c, std::size_t width) {
  std::uint32_t count = 0;
  return c.U32(count) &&
         (count == 0 || (c.Align(width < 4 ? width : 4) && c.Skip(std::uint64_t{count} * width)));
}

// A string: its length (with the terminating zero), then its characters.
inline bool String(Cursor& c) {
  std::uint32_t length = 0;
  return c.U32(length) && c.Skip(length);
}

// An optional member outside a mutable type: a presence flag, then the value.
template <typename Value>
bool Optional(Cursor& c, Value&& value) {
  std::uint8_t present = 0;
  if (!c.U8(present) || present > 1) {
    return false;
  }
  return present == 0 || value(c);
}

} // namespace korvan::middleware::xcdr
