"""Tests of the definition parser, the derived layouts and the emitters."""

import os
import tempfile
import textwrap
import unittest

from msggen import DefinitionError, Loader, generate, layout

MSG_ROOT = os.path.join(os.path.dirname(__file__), "..", "..")


def write_tree(root, files):
    for rel, text in files.items():
        path = os.path.join(root, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8") as f:
            f.write(textwrap.dedent(text))


class DefinitionsOfTheSystem(unittest.TestCase):
    def setUp(self):
        self.loader = Loader(MSG_ROOT)

    def struct(self, rel, name):
        return next(s for s in self.loader.load(rel).structs if s.name == name)

    def test_member_ids_follow_declaration_order(self):
        s = self.struct("zelt_msgs/msg/RPCRequest.idl", "RPCRequest")
        self.assertEqual([(m.id, m.name) for m in s.members][:3],
                         [(0, "procedure_id"), (1, "joint_groups"), (2, "int_args")])
        self.assertEqual(s.members[-1].id, 7)

    def test_bounds_arrays_and_aliases_are_carried(self):
        req = self.struct("zelt_msgs/msg/RPCRequest.idl", "RPCRequest")
        long_strings = req.members[5].type
        self.assertEqual((long_strings.kind, long_strings.bound), ("sequence", 4))
        self.assertEqual((long_strings.element.kind, long_strings.element.bound), ("string", 10000))
        self.assertEqual(req.members[6].type.bound, 1000000)
        status = self.struct("korvan_hivo_msgs/msg/SystemStatus.idl", "SystemStatus")
        inputs = status.members[2].type
        self.assertEqual((inputs.kind, inputs.name), ("alias", "boolean_SystemStatus__8"))
        self.assertEqual(inputs.target.scoped_name, "korvan_hivo_msgs::msg::boolean_SystemStatus__8")
        self.assertEqual((inputs.resolved().length, inputs.resolved().element.name), (8, "boolean"))
        tool = self.struct("zelt_msgs/msg/ToolParams.idl", "ToolParams")
        self.assertEqual(tool.members[4].type.length, 7)

    def test_nested_types_from_other_packages_resolve(self):
        s = self.struct("korvan_hivo_msgs/msg/AllBasicStreamData.idl", "AllBasicStreamData")
        time = s.members[4].type
        self.assertEqual((time.kind, time.package, time.target.dds_name),
                         ("struct", "builtin_interfaces", "builtin_interfaces::msg::dds_::Time_"))

    def test_derived_sizes(self):
        cases = [
            ("std_msgs/msg/Bool.idl", "Bool", 8, True, True, True),
            ("zelt_msgs/msg/RealtimeStates.idl", "SystemStatus", 24, True, True, False),
            ("zelt_msgs/msg/RealtimeStates.idl", "RealtimeStates", 36, True, False, False),
            ("zelt_msgs/msg/MotionCommands.idl", "MotionCommands", 32, False, False, False),
            ("zelt_msgs/msg/RPCRequest.idl", "RPCRequest", 1040400, False, False, False),
            ("zelt_msgs/msg/RPCReply.idl", "RPCReply", 1000360, False, False, False),
            ("korvan_hivo_msgs/msg/EventLog.idl", "EventLog", 1052, False, False, False),
            ("korvan_hivo_msgs/msg/AllBasicStreamData.idl", "AllBasicStreamData", 68, False, False, False),
            ("korvan_hivo_msgs/msg/BasicCartesianData.idl", "BasicCartesianData", 156, True, True, True),
        ]
        for rel, name, size, bounded, plain1, plain2 in cases:
            with self.subTest(name=name):
                s = self.struct(rel, name)
                self.assertEqual(layout.max_serialized_size(s), size)
                self.assertEqual(layout.is_bounded(s), bounded)
                self.assertEqual(layout.is_plain(s, layout.XCDR1), plain1)
                self.assertEqual(layout.is_plain(s, layout.XCDR2), plain2)

    def test_min_wire_size_is_a_lower_bound(self):
        self.assertEqual(layout.min_wire_size(self.struct("zelt_msgs/msg/MotionCommands.idl", "JointCommands")), 26)
        self.assertEqual(layout.min_wire_size(self.struct("korvan_hivo_msgs/msg/BasicJointData.idl", "BasicJointData")), 48)


class Emitters(unittest.TestCase):
    def test_every_message_file_gives_its_units(self):
        outputs = generate(MSG_ROOT, ["zelt_msgs/msg/RealtimeStates.idl"])
        self.assertEqual(
            sorted(outputs),
            sorted(f"zelt_msgs/msg/RealtimeStates{s}" for s in
                   [".hpp", "CdrAux.hpp", "CdrAux.cpp", "PubSubTypes.hpp", "PubSubTypes.cpp",
                    "TypeObjectSupport.hpp", "TypeObjectSupport.cpp"]))
        adapters = outputs["zelt_msgs/msg/RealtimeStatesPubSubTypes.cpp"]
        self.assertIn('set_name("zelt_msgs::msg::dds_::SystemStatus_")', adapters)
        self.assertIn("register_RealtimeStates_type_identifier(type_identifiers_);", adapters)
        registry = outputs["zelt_msgs/msg/RealtimeStatesTypeObjectSupport.hpp"]
        for name in ("SystemStatus", "GripperStates", "RealtimeStates"):
            self.assertIn(f"void register_{name}_type_identifier(", registry)

    def test_alias_register_functions_come_before_the_structure(self):
        outputs = generate(MSG_ROOT, ["korvan_hivo_msgs/msg/SystemStatus.idl"])
        text = outputs["korvan_hivo_msgs/msg/SystemStatusTypeObjectSupport.hpp"]
        self.assertLess(text.index("register_boolean_SystemStatus__8_type_identifier"),
                        text.index("register_SystemStatus_type_identifier"))

    def test_received_object_sequences_are_read_with_a_bound(self):
        src = generate(MSG_ROOT, ["zelt_msgs/msg/MotionCommands.idl"])["zelt_msgs/msg/MotionCommandsCdrAux.cpp"]
        self.assertIn("readSequence(cdr, data.joint_commands, ::zelt_msgs::msg::cdr::kMinJointCommandsWireSize)", src)
        self.assertIn("cdr >> data.joint_groups;", src)

    def test_stand_alone_strings_are_checked_for_nul(self):
        src = generate(MSG_ROOT, ["zelt_msgs/msg/ToolParams.idl"])["zelt_msgs/msg/ToolParamsCdrAux.cpp"]
        self.assertIn("requireNoNul(data.name)", src)


class Errors(unittest.TestCase):
    BAD = [
        ("unknown type", "struct A { Foo x; };", "unknown type 'Foo'"),
        ("duplicate member", "struct A { int32 x; float x; };", "member 'x' appears twice"),
        ("missing semicolon", "struct A { int32 x };", "expected ';'"),
        ("empty struct", "struct A { };", "has no members"),
        ("annotation", "@appendable struct A { int32 x; };", "unsupported annotation"),
        ("scalar alias", "typedef float F;", "only array aliases"),
        ("duplicate type", "struct A { int32 x; }; struct A { int32 y; };", "defined twice"),
    ]

    def test_errors_name_file_line_and_cause(self):
        for label, body, message in self.BAD:
            with self.subTest(label), tempfile.TemporaryDirectory() as root:
                write_tree(root, {"pkg/msg/A.idl": f"module pkg {{\n module msg {{\n{body}\n }};\n}};\n"})
                with self.assertRaises(DefinitionError) as ctx:
                    Loader(root).load("pkg/msg/A.idl")
                self.assertIn("pkg/msg/A.idl:3:", str(ctx.exception))
                self.assertIn(message, str(ctx.exception))

    def test_package_must_match_folder(self):
        with tempfile.TemporaryDirectory() as root:
            write_tree(root, {"pkg/msg/A.idl": "module other { module msg { struct A { int32 x; }; }; };"})
            with self.assertRaisesRegex(DefinitionError, "does not match the folder"):
                Loader(root).load("pkg/msg/A.idl")

    def test_include_cycle_is_refused(self):
        with tempfile.TemporaryDirectory() as root:
            write_tree(root, {
                "p/msg/A.idl": '#include "p/msg/B.idl"\nmodule p { module msg { struct A { int32 x; }; }; };',
                "p/msg/B.idl": '#include "p/msg/A.idl"\nmodule p { module msg { struct B { int32 x; }; }; };',
            })
            with self.assertRaisesRegex(DefinitionError, "include cycle"):
                Loader(root).load("p/msg/A.idl")


if __name__ == "__main__":
    unittest.main()
