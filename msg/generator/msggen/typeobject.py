"""Emitter of the type-object registration units, one per message file.

Each unit defines, in the package's namespace, one function per alias and
structure of the file (nested ones first), named
register_<Name>_type_identifier(TypeIdentifierPair&). The adapters call the
function of their own type as the last step of
register_type_object_representation().

A function is a table of its type's members handed to the type-object engine
(msg/typeobj/type_object_builder.h), which builds the complete XTypes type
object, registers it and every anonymous or nested type it lacks, and leaves
the identifiers in the pair.
"""

from __future__ import annotations

from .idl import DefinitionError
from .model import Alias, MessageFile, Struct, TypeRef

# Definition primitive -> the engine's Primitive enumerator.
ENGINE_PRIMITIVES = {
    "boolean": "kBool",
    "uint8": "kUInt8",
    "int16": "kInt16",
    "uint16": "kUInt16",
    "int32": "kInt32",
    "uint32": "kUInt32",
    "uint64": "kUInt64",
    "float": "kFloat",
}


def register_function(name: str) -> str:
    return f"register_{name}_type_identifier"


def _qualified_register(package: str, name: str) -> str:
    return f"::{package}::msg::{register_function(name)}"


def _primitive(mfile: MessageFile, line: int, ref: TypeRef) -> str:
    engine = ENGINE_PRIMITIVES.get(ref.name)
    if engine is None:
        raise DefinitionError(mfile.path, line, f"no type object for the primitive '{ref.name}'")
    return f"P::{engine}"


def _member(mfile: MessageFile, member) -> str:
    ref: TypeRef = member.type
    name = f'"{member.name}"'
    if ref.kind == "primitive":
        return f"Prim({name}, {_primitive(mfile, member.line, ref)})"
    if ref.kind == "string":
        return f"Str({name}, {ref.bound})"
    if ref.kind == "array":
        return f"Arr({name}, {_primitive(mfile, member.line, ref.element)}, {ref.length})"
    if ref.kind in ("struct", "alias"):
        maker = "Struct" if ref.kind == "struct" else "Alias"
        return (f'{maker}({name}, "{ref.package}::msg::{ref.name}", '
                f"{_qualified_register(ref.package, ref.name)})")
    element: TypeRef = ref.element
    if element.kind == "primitive":
        return f"SeqOf({name}, {_primitive(mfile, member.line, element)}, {ref.bound})"
    if element.kind == "string":
        return f"SeqOfStr({name}, {element.bound}, {ref.bound})"
    if element.kind == "struct":
        return (f'SeqOfStruct({name}, "{element.package}::msg::{element.name}", '
                f"{_qualified_register(element.package, element.name)}, {ref.bound})")
    raise DefinitionError(mfile.path, member.line, f"no type object for a sequence of {element.kind}")


def _struct_body(mfile: MessageFile, struct: Struct) -> str:
    rows = "".join(f"      {_member(mfile, m)},\n" for m in struct.members)
    fn = register_function(struct.name)
    return (f"  static constexpr MemberSpec kMembers[] = {{\n{rows}  }};\n"
            f'  RegisterStructure({{"{struct.scoped_name}", kMembers, {{__FILE__, "{fn}"}}}}, type_ids);\n')


def _alias_body(mfile: MessageFile, alias: Alias) -> str:
    array: TypeRef = alias.type
    fn = register_function(alias.name)
    return (f'  RegisterAlias({{"{alias.scoped_name}", {_primitive(mfile, alias.line, array.element)}, '
            f'{array.length}, {{__FILE__, "{fn}"}}}}, type_ids);\n')


def emit_typeobject(mfile: MessageFile) -> dict[str, str]:
    ns = f"{mfile.package}::msg"
    banner = f"// Generated from msg/{mfile.path} by msg/generator. Do not edit.\n"
    pair = "eprosima::fastdds::dds::xtypes::TypeIdentifierPair"
    hdr = [banner, "#pragma once\n\n"]
    hdr.append("#include <fastdds/dds/xtypes/type_representation/TypeObject.hpp>\n")
    hdr.append(f"\nnamespace {ns} {{\n\n")
    for d in mfile.definitions:
        hdr.append(f"void {register_function(d.name)}({pair}& type_ids);\n")
    hdr.append(f"\n}} // namespace {ns}\n")

    src = [banner, f'#include "{mfile.stem}TypeObjectSupport.hpp"\n\n']
    for inc in mfile.includes:
        src.append(f'#include "{inc.stem}TypeObjectSupport.hpp"\n')
    src.append('#include "typeobj/type_object_builder.h"\n')
    src.append(f"\nnamespace {ns} {{\n\n")
    src.append("using namespace korvan::typeobj;\nusing P = korvan::typeobj::Primitive;\n")
    for d in mfile.definitions:
        body = _struct_body(mfile, d) if isinstance(d, Struct) else _alias_body(mfile, d)
        src.append(f"\nvoid {register_function(d.name)}({pair}& type_ids) {{\n{body}}}\n")
    src.append(f"\n}} // namespace {ns}\n")
    return {
        f"{mfile.stem}TypeObjectSupport.hpp": "".join(hdr),
        f"{mfile.stem}TypeObjectSupport.cpp": "".join(src),
    }
