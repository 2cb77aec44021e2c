"""The parsed form of the message definitions, shared by every emitter.

A MessageFile holds, in the order of the definition file, its aliases and
structures. Member ids are the positions of the members, counted from 0.
Everything a back end needs about the wire (bounds, array dimensions, alias
names, the package of a nested type) is reachable from these objects.
"""

from __future__ import annotations

from dataclasses import dataclass, field
from typing import Optional, Union

# IDL primitive name -> (C++ type, size in bytes on the wire and in memory)
PRIMITIVES = {
    "boolean": ("bool", 1),
    "octet": ("uint8_t", 1),
    "uint8": ("uint8_t", 1),
    "int8": ("int8_t", 1),
    "int16": ("int16_t", 2),
    "uint16": ("uint16_t", 2),
    "int32": ("int32_t", 4),
    "uint32": ("uint32_t", 4),
    "int64": ("int64_t", 8),
    "uint64": ("uint64_t", 8),
    "float": ("float", 4),
    "double": ("double", 8),
}


@dataclass
class TypeRef:
    """One use of a type: a primitive, a string, a sequence, an array or a named type.

    kind is one of "primitive", "string", "sequence", "array", "struct", "alias".
    bound is the maximum length of a bounded string or sequence (0: unbounded).
    length is the dimension of an array. For a named type, package and name say
    which one and target holds the Struct or Alias once names are resolved.
    """

    kind: str
    name: str = ""
    package: str = ""
    bound: int = 0
    length: int = 0
    element: Optional["TypeRef"] = None
    target: Optional[Union["Struct", "Alias"]] = None

    def resolved(self) -> "TypeRef":
        """The type behind an alias (aliases name arrays only)."""
        if self.kind == "alias":
            return self.target.type.resolved()
        return self

    def is_primitive(self) -> bool:
        return self.kind == "primitive"


@dataclass
class Member:
    name: str
    id: int
    type: TypeRef
    line: int = 0


@dataclass
class Struct:
    package: str
    name: str
    members: list[Member] = field(default_factory=list)
    file: Optional["MessageFile"] = None
    line: int = 0

    @property
    def dds_name(self) -> str:
        """Name on the wire and key in the type-object registry."""
        return f"{self.package}::msg::dds_::{self.name}_"

    @property
    def scoped_name(self) -> str:
        return f"{self.package}::msg::{self.name}"


@dataclass
class Alias:
    """A named array type, e.g. typedef boolean boolean_SystemStatus__8[8]."""

    package: str
    name: str
    type: TypeRef
    file: Optional["MessageFile"] = None
    line: int = 0

    @property
    def scoped_name(self) -> str:
        return f"{self.package}::msg::{self.name}"


@dataclass
class MessageFile:
    package: str
    name: str  # file stem, e.g. RealtimeStates
    path: str
    includes: list["MessageFile"] = field(default_factory=list)
    definitions: list[Union[Struct, Alias]] = field(default_factory=list)

    @property
    def structs(self) -> list[Struct]:
        return [d for d in self.definitions if isinstance(d, Struct)]

    @property
    def aliases(self) -> list[Alias]:
        return [d for d in self.definitions if isinstance(d, Alias)]

    @property
    def stem(self) -> str:
        """Path of the file's outputs below the generated root, without suffix."""
        return f"{self.package}/msg/{self.name}"
