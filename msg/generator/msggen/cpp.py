"""C++ emitters: value types, Fast CDR hooks and member readers, type adapters.

Each function takes one MessageFile and returns {relative output path: text}.
"""

from __future__ import annotations

from . import layout
from .model import PRIMITIVES, MessageFile, Struct, TypeRef

FIXED_STRING = "eprosima::fastcdr::fixed_string"


def _banner(mfile: MessageFile) -> str:
    return f"// Generated from msg/{mfile.path} by msg/generator. Do not edit.\n"


def _ns(package: str) -> str:
    return f"{package}::msg"


def _qualified(struct: Struct) -> str:
    return f"::{struct.package}::msg::{struct.name}"


def cpp_type(t: TypeRef, package: str) -> str:
    """The C++ type of a member, spelled as seen from namespace <package>::msg."""
    if t.kind == "primitive":
        return PRIMITIVES[t.name][0]
    if t.kind == "string":
        return f"{FIXED_STRING}<{t.bound}>" if t.bound else "std::string"
    if t.kind == "sequence":
        return f"std::vector<{cpp_type(t.element, package)}>"
    if t.kind == "array":
        return f"std::array<{cpp_type(t.element, package)}, {t.length}>"
    if t.package == package:
        return t.name
    return f"::{t.package}::msg::{t.name}"


def _uses(mfile: MessageFile, pred) -> bool:
    def walk(t: TypeRef) -> bool:
        return pred(t) or (t.element is not None and walk(t.element))

    return any(walk(m.type) for s in mfile.structs for m in s.members) or any(
        walk(a.type) for a in mfile.aliases
    )


def _comment_lines(text: str, indent: str = "") -> str:
    return "".join(f"{indent}// {line}\n" for line in text.splitlines())


# ---------------------------------------------------------------- value types


def emit_types(mfile: MessageFile) -> dict[str, str]:
    ns = _ns(mfile.package)
    out = [_banner(mfile), "#pragma once\n\n"]
    std = ["<cstdint>"]
    if _uses(mfile, lambda t: t.kind == "array"):
        std.append("<array>")
    if _uses(mfile, lambda t: t.kind == "string" and not t.bound):
        std.append("<string>")
    if _uses(mfile, lambda t: t.kind == "sequence"):
        std.append("<vector>")
    out += [f"#include {h}\n" for h in sorted(std)]
    if _uses(mfile, lambda t: t.kind == "string" and t.bound):
        out.append("\n#include <fastcdr/cdr/fixed_size_string.hpp>\n")
    if mfile.includes:
        out.append("\n")
        out += [f'#include "{inc.stem}.hpp"\n' for inc in mfile.includes]
    out.append(f"\nnamespace {ns} {{\n")
    for d in mfile.definitions:
        out.append("\n")
        if isinstance(d, Struct):
            out.append(f"// Wire type \"{d.dds_name}\"; members in wire order (member ids from 0).\n")
            out.append(f"struct {d.name} {{\n")
            for m in d.members:
                out.append(f"  {cpp_type(m.type, mfile.package)} {m.name}{{}};\n")
            out.append(f"\n  bool operator==(const {d.name}&) const = default;\n")
            out.append("};\n")
        else:
            out.append(f"using {d.name} = {cpp_type(d.type, mfile.package)};\n")
    out.append(f"\n}} // namespace {ns}\n")
    return {f"{mfile.stem}.hpp": "".join(out)}


# ------------------------------------------------------------------- CDR hooks


def _hook_decls(s: Struct) -> str:
    q = _qualified(s)
    return (
        "template <>\n"
        f"size_t calculate_serialized_size(CdrSizeCalculator& calculator, const {q}& data,\n"
        "                                 size_t& current_alignment);\n"
        "template <>\n"
        f"void serialize(Cdr& cdr, const {q}& data);\n"
        "template <>\n"
        f"void deserialize(Cdr& cdr, {q}& data);\n"
        f"void serialize_key(Cdr& cdr, const {q}& data);\n"
    )


def _is_object_sequence(t: TypeRef) -> bool:
    return t.kind == "sequence" and not t.element.resolved().is_primitive()


def _min_size_name(s: Struct) -> str:
    return f"kMin{s.name}WireSize"


def emit_cdr(mfile: MessageFile) -> dict[str, str]:
    ns = _ns(mfile.package)
    hdr = [_banner(mfile), "#pragma once\n\n"]
    hdr.append("#include <cstddef>\n\n")
    hdr.append("#include <fastcdr/Cdr.h>\n#include <fastcdr/CdrSizeCalculator.hpp>\n")
    hdr.append("#include <fastcdr/xcdr/MemberId.hpp>\n\n")
    hdr.append(f'#include "{mfile.stem}.hpp"\n')
    hdr += [f'#include "{inc.stem}CdrAux.hpp"\n' for inc in mfile.includes]
    hdr.append("\nnamespace eprosima::fastcdr {\n")
    for s in mfile.structs:
        hdr.append("\n" + _hook_decls(s))
    hdr.append("\n} // namespace eprosima::fastcdr\n")
    hdr.append(f"\nnamespace {ns}::cdr {{\n")
    for s in mfile.structs:
        hdr.append(
            f"\n// Fewest bytes any {s.name} takes on the wire; bounds received element counts.\n"
            f"inline constexpr std::size_t {_min_size_name(s)} = {layout.min_wire_size(s)};\n"
            f"// Reads member `id` of a {s.name}; false past its last member.\n"
            f"bool read_member(eprosima::fastcdr::Cdr& cdr, {s.name}& data,\n"
            "                 const eprosima::fastcdr::MemberId& id);\n"
        )
    hdr.append(f"\n}} // namespace {ns}::cdr\n")

    src = [_banner(mfile), f'#include "{mfile.stem}CdrAux.hpp"\n\n', '#include "msgs_support.hpp"\n']
    src.append("\nnamespace eprosima::fastcdr {\n")
    for s in mfile.structs:
        src.append(_hooks(s))
    src.append("\n} // namespace eprosima::fastcdr\n")
    src.append(f"\nnamespace {ns}::cdr {{\n")
    for s in mfile.structs:
        src.append(_reader(s))
    src.append(f"\n}} // namespace {ns}::cdr\n")
    return {f"{mfile.stem}CdrAux.hpp": "".join(hdr), f"{mfile.stem}CdrAux.cpp": "".join(src)}


def _hooks(s: Struct) -> str:
    q = _qualified(s)
    size_lines = "".join(
        f"  size += calculator.calculate_member_serialized_size(MemberId({m.id}), data.{m.name},\n"
        "                                                       current_alignment);\n"
        for m in s.members
    )
    # Members go in id order. They are not announced to the stream by MemberId:
    # FINAL types carry no member headers, so the bytes are the same, and the
    # announcement would cost a state copy and two indirect calls per member.
    write_lines = []
    for m in s.members:
        if m.type.kind == "string" and not m.type.bound:
            write_lines.append(f"  korvan::msgs::requireNoNul(data.{m.name});\n")
        write_lines.append(f"  cdr << data.{m.name};\n")
    key_lines = "".join(
        f"  serialize_key(cdr, data.{m.name});\n" if m.type.kind == "struct" else f"  cdr << data.{m.name};\n"
        for m in s.members
    )
    return (
        "\ntemplate <>\n"
        "size_t calculate_serialized_size(\n"
        f"    CdrSizeCalculator& calculator, const {q}& data, size_t& current_alignment) {{\n"
        "  const EncodingAlgorithmFlag previous = calculator.get_encoding();\n"
        "  size_t size = calculator.begin_calculate_type_serialized_size(\n"
        "      korvan::msgs::plainEncoding(calculator.get_cdr_version()), current_alignment);\n"
        f"{size_lines}"
        "  size += calculator.end_calculate_type_serialized_size(previous, current_alignment);\n"
        "  return size;\n"
        "}\n"
        "\ntemplate <>\n"
        f"void serialize(Cdr& cdr, const {q}& data) {{\n"
        "  Cdr::state state(cdr);\n"
        "  cdr.begin_serialize_type(state, korvan::msgs::plainEncoding(cdr.get_cdr_version()));\n"
        f"{''.join(write_lines)}"
        "  cdr.end_serialize_type(state);\n"
        "}\n"
        "\ntemplate <>\n"
        f"void deserialize(Cdr& cdr, {q}& data) {{\n"
        "  uint32_t members_read = 0;\n"
        "  cdr.deserialize_type(korvan::msgs::plainEncoding(cdr.get_cdr_version()),\n"
        "                       [&data, &members_read](Cdr& in, const MemberId& id) {\n"
        f"                         const bool known = ::{s.package}::msg::cdr::read_member(in, data, id);\n"
        "                         members_read += known ? 1 : 0;\n"
        "                         return known;\n"
        "                       });\n"
        f"  korvan::msgs::requireAllMembers(members_read, {len(s.members)});\n"
        "}\n"
        f"\nvoid serialize_key(Cdr& cdr, const {q}& data) {{\n"
        f"{key_lines}"
        "}\n"
    )


def _reader(s: Struct) -> str:
    cases = []
    for m in s.members:
        if _is_object_sequence(m.type):
            elem = m.type.element
            if elem.kind == "struct":
                t = elem.target
                bound = f"::{t.package}::msg::cdr::{_min_size_name(t)}"
            else:
                bound = str(layout.min_wire_size(elem))
            read = f"korvan::msgs::readSequence(cdr, data.{m.name}, {bound});"
        else:
            read = f"cdr >> data.{m.name};"
        cases.append(f"  case {m.id}:\n    {read}\n    return true;\n")
    return (
        f"\nbool read_member(eprosima::fastcdr::Cdr& cdr, {s.name}& data,\n"
        "                 const eprosima::fastcdr::MemberId& id) {\n"
        "  switch (id.id) {\n"
        f"{''.join(cases)}"
        "  default:\n"
        "    return false;\n"
        "  }\n"
        "}\n"
    )


# -------------------------------------------------------------------- adapters


def emit_pubsub(mfile: MessageFile) -> dict[str, str]:
    ns = _ns(mfile.package)
    hdr = [_banner(mfile), "#pragma once\n\n"]
    hdr.append("#include <cstdint>\n\n")
    hdr.append("#include <fastdds/dds/core/policy/QosPolicies.hpp>\n")
    hdr.append("#include <fastdds/dds/topic/TopicDataType.hpp>\n")
    hdr.append("#include <fastdds/rtps/common/InstanceHandle.hpp>\n")
    hdr.append("#include <fastdds/rtps/common/SerializedPayload.hpp>\n\n")
    hdr.append(f'#include "{mfile.stem}.hpp"\n')
    hdr.append(f"\nnamespace {ns} {{\n")
    for s in mfile.structs:
        hdr.append(_adapter_decl(s))
    hdr.append(f"\n}} // namespace {ns}\n")

    src = [_banner(mfile), f'#include "{mfile.stem}PubSubTypes.hpp"\n\n']
    src.append("#include <new>\n\n")
    src.append(f'#include "{mfile.stem}CdrAux.hpp"\n')
    src.append(f'#include "{mfile.stem}TypeObjectSupport.hpp"\n')
    src.append('#include "msgs_support.hpp"\n')
    src.append(f"\nnamespace {ns} {{\n")
    src.append(
        "\nusing eprosima::fastdds::dds::DataRepresentationId_t;\n"
        "using eprosima::fastdds::rtps::InstanceHandle_t;\n"
        "using eprosima::fastdds::rtps::SerializedPayload_t;\n"
    )
    for s in mfile.structs:
        src.append(_adapter_def(s))
    src.append(f"\n}} // namespace {ns}\n")
    return {
        f"{mfile.stem}PubSubTypes.hpp": "".join(hdr),
        f"{mfile.stem}PubSubTypes.cpp": "".join(src),
    }


def _adapter_decl(s: Struct) -> str:
    a = f"{s.name}PubSubType"
    return f"""
// Plugs {s.name} into the DDS library as topic type "{s.dds_name}".
class {a} : public eprosima::fastdds::dds::TopicDataType {{
public:
  using type = {s.name};

  {a}();
  ~{a}() override;

  bool serialize(const void* const data, eprosima::fastdds::rtps::SerializedPayload_t& payload,
                 eprosima::fastdds::dds::DataRepresentationId_t data_representation) override;
  bool deserialize(eprosima::fastdds::rtps::SerializedPayload_t& payload, void* data) override;
  uint32_t calculate_serialized_size(
      const void* const data,
      eprosima::fastdds::dds::DataRepresentationId_t data_representation) override;
  void* create_data() override;
  void delete_data(void* data) override;
  bool compute_key(eprosima::fastdds::rtps::SerializedPayload_t& payload,
                   eprosima::fastdds::rtps::InstanceHandle_t& ihandle,
                   bool force_md5 = false) override;
  bool compute_key(const void* const data, eprosima::fastdds::rtps::InstanceHandle_t& ihandle,
                   bool force_md5 = false) override;
  bool is_bounded() const override;
  bool is_plain(eprosima::fastdds::dds::DataRepresentationId_t data_representation) const override;
  bool construct_sample(void* memory) const override;
  void register_type_object_representation() override;
}};
"""


def _adapter_def(s: Struct) -> str:
    a = f"{s.name}PubSubType"
    bounded = layout.is_bounded(s)
    p1, p2 = layout.is_plain(s, layout.XCDR1), layout.is_plain(s, layout.XCDR2)
    if p1 == p2:
        plain = f"  static_cast<void>(data_representation);\n  return {str(p1).lower()};\n"
    else:
        plain = (
            "  return data_representation == eprosima::fastdds::dds::XCDR2_DATA_REPRESENTATION\n"
            f"             ? {str(p2).lower()}\n             : {str(p1).lower()};\n"
        )
    if bounded:
        construct = f"  new (memory) {s.name}();\n  return true;\n"
    else:
        construct = "  static_cast<void>(memory);\n  return false;\n"
    return f"""
{a}::{a}() {{
  set_name("{s.dds_name}");
  max_serialized_type_size = {layout.max_serialized_size(s)};
  is_compute_key_provided = false;
}}

{a}::~{a}() = default;

bool {a}::serialize(
    const void* const data, SerializedPayload_t& payload, DataRepresentationId_t data_representation) {{
  return korvan::msgs::writePayload(
      data, payload, data_representation, [](eprosima::fastcdr::Cdr& cdr, const void* value) {{
        cdr << *static_cast<const {s.name}*>(value);
      }});
}}

bool {a}::deserialize(SerializedPayload_t& payload, void* data) {{
  return korvan::msgs::readPayload(payload, data, [](eprosima::fastcdr::Cdr& cdr, void* value) {{
    cdr >> *static_cast<{s.name}*>(value);
  }});
}}

uint32_t {a}::calculate_serialized_size(
    const void* const data, DataRepresentationId_t data_representation) {{
  return korvan::msgs::payloadSize(
      data, data_representation,
      [](eprosima::fastcdr::CdrSizeCalculator& calculator, const void* value, size_t& alignment) {{
        return calculator.calculate_serialized_size(*static_cast<const {s.name}*>(value),
                                                    alignment);
      }});
}}

void* {a}::create_data() {{ return new {s.name}(); }}

void {a}::delete_data(void* data) {{ delete static_cast<{s.name}*>(data); }}

// Keyless: there is never a key to compute.
bool {a}::compute_key(SerializedPayload_t&, InstanceHandle_t&, bool) {{ return false; }}

bool {a}::compute_key(const void* const, InstanceHandle_t&, bool) {{ return false; }}

bool {a}::is_bounded() const {{ return {str(bounded).lower()}; }}

bool {a}::is_plain(DataRepresentationId_t data_representation) const {{
{plain}}}

bool {a}::construct_sample(void* memory) const {{
{construct}}}

void {a}::register_type_object_representation() {{
  register_{s.name}_type_identifier(type_identifiers_);
}}
"""
