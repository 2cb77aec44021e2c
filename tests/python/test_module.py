"""The module body: docstring, constants, enums with their exported names, and
the name dictionaries."""

import pickle
import sys

import pytest

import korvanzelt as kz

ENUMS = {
    "JointGroup": [("UNKNOWN", 0), ("ARMS", 2), ("ARM_1", 3), ("ARM_2", 4), ("FIRST", 2),
                   ("LAST", 4)],
    "OperationalStatus": [("UNKNOWN", 0), ("READY", 1), ("BOOTING", 2),
                          ("ESTOP_NOT_RELEASED", 3), ("NOT_ENABLED", 4),
                          ("RELEASING_BRAKE", 5), ("MINOR_FAULT", 6), ("CRITICAL_FAULT", 7),
                          ("IN_REDUCED_STATE", 8), ("IN_RECOVERY_STATE", 9),
                          ("IN_MANUAL_MODE", 10), ("IN_AUTO_MODE", 11)],
    "CoordType": [("WORLD", 0), ("TCP", 1)],
    "RobotEvent_Level": [("UNKNOWN", 0), ("INFO", 1), ("WARNING", 2), ("ERROR", 3),
                         ("CRITICAL", 4)],
    "Mode": [("UNKNOWN", 0), ("IDLE", 1), ("NRT_JOINT_IMPEDANCE", 4),
             ("NRT_JOINT_POSITION", 6), ("NRT_PLAN_EXECUTION", 7),
             ("NRT_PRIMITIVE_EXECUTION", 8), ("NRT_CARTESIAN_MOTION_FORCE", 10),
             ("NRT_SUPER_PRIMITIVE", 11)],
}
SCOPED = ["JointGroup", "OperationalStatus", "CoordType", "Mode"]


def test_module_is_built_for_the_running_interpreter():
    assert kz.__name__ == "korvanzelt"
    assert f"cpython-{sys.version_info.major}{sys.version_info.minor}" in kz.__file__


def test_docstring_and_constants():
    assert kz.__doc__ == "Korvan Zeltware (ZELT)"
    constants = {"kCartDoF": 6, "kSerialJointDoF": 7, "kPoseSize": 7, "kIOPorts": 24,
                 "kMaxExtAxes": 6}
    for name, value in constants.items():
        assert type(getattr(kz, name)) is int
        assert getattr(kz, name) == value, name


def test_module_registers_nothing_beyond_the_interface():
    for absent in ["__version__", "Scheduler", "StreamJointTorque"]:
        assert not hasattr(kz, absent)


@pytest.mark.parametrize("enum_name", ENUMS)
def test_enum_members_values_names_and_texts(enum_name):
    enum = getattr(kz, enum_name)
    members = ENUMS[enum_name]
    assert list(enum.__members__) == [name for name, _ in members]
    assert enum.__doc__.startswith("Members:")
    first_name = {}
    for name, value in members:
        first_name.setdefault(value, name)
    for name, value in members:
        member = getattr(enum, name)
        assert member.value == value and int(member) == value
        assert hash(member) == value
        assert list(range(100, 120))[member] == 100 + value  # usable as an index
        shown = first_name[value]
        assert member.name == shown
        assert str(member) == f"{enum_name}.{shown}"
        assert repr(member) == f"<{enum_name}.{shown}: {value}>"
        assert member.__getstate__() == value
        assert pickle.loads(pickle.dumps(member)) == member
        assert enum(value=value) == member


@pytest.mark.parametrize("enum_name", ENUMS)
def test_values_without_a_member_convert_and_print_question_marks(enum_name):
    enum = getattr(kz, enum_name)
    for value in (99, -1):
        unnamed = enum(value)
        assert unnamed.value == value
        assert unnamed.name == "???"
        assert str(unnamed) == f"{enum_name}.???"
        assert repr(unnamed) == f"<{enum_name}.???: {value}>"


@pytest.mark.parametrize("enum_name", SCOPED)
def test_scoped_enums_compare_only_with_their_own_type(enum_name):
    enum = getattr(kz, enum_name)
    name, value = ENUMS[enum_name][-1]
    member = getattr(enum, name)
    assert member == enum(value)
    assert not member != enum(value)
    assert member != value and not member == value
    assert member != None  # noqa: E711
    other = kz.CoordType if enum_name != "CoordType" else kz.JointGroup
    assert member != other(value)
    for operation in (lambda a: a < a, lambda a: a + a, lambda a: a & a, lambda a: -a):
        with pytest.raises(TypeError):
            operation(member)


def test_event_level_compares_by_integer_value():
    assert kz.RobotEvent_Level.INFO == 1
    assert kz.RobotEvent_Level.WARNING != 1
    assert kz.RobotEvent_Level.UNKNOWN != None  # noqa: E711
    assert not kz.RobotEvent_Level.UNKNOWN == None  # noqa: E711
    with pytest.raises(TypeError):
        kz.RobotEvent_Level.INFO < kz.RobotEvent_Level.ERROR  # noqa: B015


def test_second_names_of_joint_groups():
    assert kz.JointGroup.FIRST == kz.JointGroup.ARMS
    assert str(kz.JointGroup.FIRST) == "JointGroup.ARMS"
    assert kz.JointGroup.LAST.name == "ARM_2"
    assert repr(kz.JointGroup.LAST) == "<JointGroup.ARM_2: 4>"
    assert len(kz.JointGroup.__members__) == 6


def test_members_are_exported_into_the_module_scope():
    for enum_name, members in ENUMS.items():
        enum = getattr(kz, enum_name)
        for name, _ in members:
            if name == "UNKNOWN":
                continue
            assert getattr(kz, name) is enum.__members__[name], name
    assert kz.UNKNOWN is kz.Mode.__members__["UNKNOWN"]
    assert kz.UNKNOWN == kz.Mode.UNKNOWN
    assert kz.UNKNOWN != kz.JointGroup.UNKNOWN
    assert kz.INFO is kz.RobotEvent.Level.INFO
    assert kz.RobotEvent.Level is kz.RobotEvent_Level


NAME_DICTS = {
    "kJointGroupNames": ("JointGroup", [(0, "UNKNOWN"), (2, "ARMS"), (3, "ARM_1"),
                                        (4, "ARM_2")]),
    "kOpStatusNames": ("OperationalStatus", [
        (0, "Unknown status"), (1, "Ready"), (2, "System booting"), (3, "E-Stop not released"),
        (4, "Not enabled"), (5, "Releasing brakes"), (6, "Minor fault occurred"),
        (7, "Critical fault occurred"), (8, "In reduced state"), (9, "In recovery state"),
        (10, "In Manual mode"), (11, "In regular Auto mode")]),
    "kModeNames": ("Mode", [
        (0, "UNKNOWN"), (1, "IDLE"), (2, "RT_JOINT_TORQUE"), (3, "RT_JOINT_IMPEDANCE"),
        (4, "NRT_JOINT_IMPEDANCE"), (5, "RT_JOINT_POSITION"), (6, "NRT_JOINT_POSITION"),
        (7, "NRT_PLAN_EXECUTION"), (8, "NRT_PRIMITIVE_EXECUTION"),
        (9, "RT_CARTESIAN_MOTION_FORCE"), (10, "NRT_CARTESIAN_MOTION_FORCE"),
        (11, "NRT_SUPER_PRIMITIVE")]),
}


@pytest.mark.parametrize("dict_name", NAME_DICTS)
def test_name_dictionaries_are_keyed_by_enum_values_in_order(dict_name):
    enum_name, entries = NAME_DICTS[dict_name]
    enum = getattr(kz, enum_name)
    table = getattr(kz, dict_name)
    assert type(table) is dict
    assert [(type(k), k.value, v) for k, v in table.items()] == [
        (enum, value, text) for value, text in entries]
    for value, text in entries:
        assert table[enum(value)] == text
        with pytest.raises(KeyError):
            table[value]


def test_mode_names_cover_modes_python_has_no_member_for():
    assert len(kz.Mode.__members__) == 8
    assert len(kz.kModeNames) == 12
    assert kz.Mode(3).name == "???"
    assert kz.kModeNames[kz.Mode(3)] == "RT_JOINT_IMPEDANCE"
    assert kz.Mode(12) not in kz.kModeNames
    assert list(kz.kOpStatusNames.values())[-1] == "In regular Auto mode"
