"""Sizes and layouts derived from the definitions.

- is_bounded: no unbounded string or sequence anywhere in the type.
- max_serialized_size: the adapter's maximum payload, header included. The
  largest body over XCDR1 and XCDR2, rounded up to 4, plus the 4-byte header;
  unbounded sequences count as empty and unbounded strings as 255 characters,
  bounded ones at their bounds.
- is_plain(version): bounded, no strings, and every primitive lies at the same
  offset in the C++ value as in the wire body of that CDR version.
- min_wire_size: a lower bound of the encoded size of any value (alignment
  ignored); used to refuse received counts that the payload cannot hold.
"""

from __future__ import annotations

from .model import PRIMITIVES, Struct, TypeRef

XCDR1 = 1
XCDR2 = 2
DEFAULT_STRING_LENGTH = 255


def _align(offset: int, alignment: int) -> int:
    return (offset + alignment - 1) // alignment * alignment


def _wire_alignment(primitive: str, version: int) -> int:
    size = PRIMITIVES[primitive][1]
    return 4 if size == 8 and version == XCDR2 else size


def _needs_dheader(t: TypeRef, version: int) -> bool:
    return version == XCDR2 and t.kind == "sequence" and not t.element.resolved().is_primitive()


def is_bounded(t) -> bool:
    if isinstance(t, Struct):
        return all(is_bounded(m.type) for m in t.members)
    t = t.resolved()
    if t.kind in ("string", "sequence"):
        return t.bound > 0 and (t.kind == "string" or is_bounded(t.element))
    if t.kind == "struct":
        return is_bounded(t.target)
    return True


def has_strings(t) -> bool:
    if isinstance(t, Struct):
        return any(has_strings(m.type) for m in t.members)
    t = t.resolved()
    if t.kind == "string":
        return True
    if t.kind == "sequence":
        return has_strings(t.element)
    if t.kind == "struct":
        return has_strings(t.target)
    return False


def _max_end(t, offset: int, version: int) -> int:
    """End offset of the largest value of t placed at offset (as max_serialized_size counts)."""
    if isinstance(t, Struct):
        for m in t.members:
            offset = _max_end(m.type, offset, version)
        return offset
    t = t.resolved()
    if t.kind == "primitive":
        return _align(offset, _wire_alignment(t.name, version)) + PRIMITIVES[t.name][1]
    if t.kind == "array":
        for _ in range(t.length):
            offset = _max_end(t.element, offset, version)
        return offset
    if t.kind == "string":
        length = t.bound if t.bound else DEFAULT_STRING_LENGTH
        return _align(offset, 4) + 4 + length + 1
    if t.kind == "sequence":
        offset = _align(offset, 4) + (8 if _needs_dheader(t, version) else 4)
        for _ in range(t.bound):
            offset = _max_end(t.element, offset, version)
        return offset
    return _max_end(t.target, offset, version)


def max_serialized_size(struct: Struct) -> int:
    body = max(_max_end(struct, 0, XCDR1), _max_end(struct, 0, XCDR2))
    return _align(body, 4) + 4


def min_wire_size(t) -> int:
    if isinstance(t, Struct):
        return sum(min_wire_size(m.type) for m in t.members)
    t = t.resolved()
    if t.kind == "primitive":
        return PRIMITIVES[t.name][1]
    if t.kind == "array":
        return t.length * min_wire_size(t.element)
    if t.kind in ("string", "sequence"):
        return 4
    return min_wire_size(t.target)


def _cpp_layout(t) -> tuple[int, int]:
    """(size, alignment) of the C++ value of a bounded, string-free type."""
    if isinstance(t, Struct):
        offset, alignment = 0, 1
        for m in t.members:
            size, a = _cpp_layout(m.type)
            offset = _align(offset, a) + size
            alignment = max(alignment, a)
        return _align(offset, alignment), alignment
    t = t.resolved()
    if t.kind == "primitive":
        size = PRIMITIVES[t.name][1]
        return size, size
    if t.kind == "array":
        size, a = _cpp_layout(t.element)
        return size * t.length, a
    if t.kind == "struct":
        return _cpp_layout(t.target)
    raise ValueError("no fixed C++ layout")


def _cpp_offsets(t, base: int, out: list[int]):
    if isinstance(t, Struct):
        offset = 0
        for m in t.members:
            size, a = _cpp_layout(m.type)
            offset = _align(offset, a)
            _cpp_offsets(m.type, base + offset, out)
            offset += size
        return
    t = t.resolved()
    if t.kind == "primitive":
        out.append(base)
    elif t.kind == "array":
        size, _ = _cpp_layout(t.element)
        for i in range(t.length):
            _cpp_offsets(t.element, base + i * size, out)
    else:
        _cpp_offsets(t.target, base, out)


def _wire_offsets(t, offset: int, version: int, out: list[int]) -> int:
    if isinstance(t, Struct):
        for m in t.members:
            offset = _wire_offsets(m.type, offset, version, out)
        return offset
    t = t.resolved()
    if t.kind == "primitive":
        offset = _align(offset, _wire_alignment(t.name, version))
        out.append(offset)
        return offset + PRIMITIVES[t.name][1]
    if t.kind == "array":
        for _ in range(t.length):
            offset = _wire_offsets(t.element, offset, version, out)
        return offset
    return _wire_offsets(t.target, offset, version, out)


def is_plain(struct: Struct, version: int) -> bool:
    if not is_bounded(struct) or has_strings(struct):
        return False
    cpp: list[int] = []
    wire: list[int] = []
    _cpp_offsets(struct, 0, cpp)
    _wire_offsets(struct, 0, version, wire)
    # A nested structure starts at its own alignment in memory; the wire
    # carries the alignment on from the enclosing value, so they must agree.
    return cpp == wire
