"""Emitter of the type-object registration units, one per message file.

Each unit declares, in the package's namespace, one function per alias and
structure of the file (nested ones first), named
register_<Name>_type_identifier(TypeIdentifierPair&). The adapters call the
function of their own type as the last step of
register_type_object_representation().

For now every body leaves the pair empty: the DDS library then matches the
topics by type name only. Building the complete XTypes type objects belongs
in this module (or an engine that these units call); nothing else needs to
change for it.
"""

from __future__ import annotations

from .model import MessageFile


def register_function(name: str) -> str:
    return f"register_{name}_type_identifier"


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

    src = [banner, f'#include "{mfile.stem}TypeObjectSupport.hpp"\n']
    src.append(f"\nnamespace {ns} {{\n")
    for d in mfile.definitions:
        src.append(
            f"\n// Type object not built yet: the pair stays empty.\n"
            f"void {register_function(d.name)}({pair}& type_ids) {{ static_cast<void>(type_ids); }}\n"
        )
    src.append(f"\n}} // namespace {ns}\n")
    return {
        f"{mfile.stem}TypeObjectSupport.hpp": "".join(hdr),
        f"{mfile.stem}TypeObjectSupport.cpp": "".join(src),
    }
