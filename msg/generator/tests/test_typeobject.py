"""Tests of the type-object emitter."""

import tempfile
import unittest

from msggen import DefinitionError, generate

from .test_generator import MSG_ROOT, write_tree


class TypeObjectUnits(unittest.TestCase):
    def test_members_become_engine_rows_in_declaration_order(self):
        unit = generate(MSG_ROOT, ["zelt_msgs/msg/RPCRequest.idl"])[
            "zelt_msgs/msg/RPCRequestTypeObjectSupport.cpp"]
        rows = [line.strip() for line in unit.splitlines() if line.startswith("      ")]
        self.assertEqual(rows[0], 'Prim("procedure_id", P::kUInt16),')
        self.assertEqual(rows[5], 'SeqOfStr("long_string_args", 10000, 4),')
        self.assertEqual(rows[6], 'SeqOf("raw_bytes_arg", P::kUInt8, 1000000),')
        self.assertTrue(rows[7].startswith('Struct("tool_params", "zelt_msgs::msg::ToolParams", '))
        self.assertIn('#include "zelt_msgs/msg/ToolParamsTypeObjectSupport.hpp"', unit)

    def test_a_primitive_without_a_type_object_is_refused(self):
        with tempfile.TemporaryDirectory() as root:
            write_tree(root, {"demo_msgs/msg/Wide.idl": """\
                module demo_msgs { module msg {
                  @final
                  struct Wide {
                    double value;
                  };
                }; };
                """})
            with self.assertRaises(DefinitionError) as caught:
                generate(root, ["demo_msgs/msg/Wide.idl"])
            self.assertIn("Wide.idl:4", str(caught.exception))
            self.assertIn("double", str(caught.exception))
