"""Information, state and typed-value classes: constructors, attributes,
conversions and text forms."""

import pytest

import korvanzelt as kz

Z6 = [0.0] * 6
Z7 = [0.0] * 7

# class, attributes in registration order with their default values
DEFAULTS = [
    (kz.RobotEvent, [("level", kz.RobotEvent_Level.UNKNOWN), ("id", 0), ("description", ""),
                     ("consequences", ""), ("probable_causes", ""),
                     ("recommended_actions", ""), ("timestamp", 0)]),
    (kz.RobotInfo, [("serial_num", ""), ("software_ver", ""), ("model_name", ""), ("DoF_e", 0),
                    ("DoF_m", 0), ("DoF", 0), ("K_x_nom", Z6), ("K_q_nom", []), ("q_min", []),
                    ("q_max", []), ("dq_max", []), ("tau_max", []), ("has_FT_sensor", False)]),
    (kz.RobotStates, [("timestamp", (0, 0))] + [(n, []) for n in (
        "q", "theta", "dq", "dtheta", "tau", "tau_des", "tau_dot", "tau_ext", "tau_interact",
        "temperature")] + [("flange_pose", Z7), ("tcp_pose", Z7)] + [(n, Z6) for n in (
            "tcp_twist", "tcp_wrench", "tcp_wrench_local", "raw_tcp_wrench",
            "raw_tcp_wrench_local", "raw_ft_sensor")]),
    (kz.PlanInfo, [("pt_name", ""), ("node_name", ""), ("node_path", ""),
                   ("node_path_time_period", ""), ("node_path_number", ""),
                   ("assigned_plan_name", ""), ("velocity_scale", 0.0),
                   ("waiting_for_step", False)]),
    (kz.JPos, [("q_m", Z7), ("q_e", Z6)]),
    (kz.Coord, [("position", [0.0] * 3), ("orientation", [0.0] * 3), ("ref_frame", ["", ""]),
                ("ref_q_m", Z7), ("ref_q_e", Z6)]),
    (kz.PrimitiveArgs, [("pt_name", ""), ("input_params", {})]),
    (kz.PrimitiveStates, [("pt_name", ""), ("names_and_values", {})]),
]


@pytest.mark.parametrize("cls,attributes", DEFAULTS, ids=lambda v: getattr(v, "__name__", ""))
def test_defaults_and_attribute_order(cls, attributes):
    obj = cls()
    assert [n for n in cls.__dict__ if isinstance(cls.__dict__[n], property)] == [
        n for n, _ in attributes]
    for name, default in attributes:
        value = getattr(obj, name)
        assert value == default and type(value) is type(default), name


FIXED_REPRS = [kz.RobotEvent, kz.RobotInfo, kz.RobotStates, kz.PlanInfo, kz.PrimitiveArgs,
               kz.PrimitiveStates]


@pytest.mark.parametrize("cls", FIXED_REPRS, ids=lambda c: c.__name__)
def test_fixed_reprs_ignore_the_contents(cls):
    text = f"<struct korvan::zelt::{cls.__name__}>"
    obj = cls()
    assert repr(obj) == text and str(obj) == text
    first = next(n for n in cls.__dict__ if isinstance(cls.__dict__[n], property))
    if first == "level":
        obj.level = kz.RobotEvent_Level.CRITICAL
    elif first == "timestamp":
        obj.timestamp = (5, 6)
    else:
        setattr(obj, first, "filled")
    assert repr(obj) == text and str(obj) == text


def test_text_forms_of_joint_and_cartesian_positions():
    cases = [
        (kz.JPos(),
         "korvanzelt.JPos(q_m=[0.000, 0.000, 0.000, 0.000, 0.000, 0.000, 0.000], "
         "q_e=[0.000, 0.000, 0.000, 0.000, 0.000, 0.000])",
         " ".join(["0.000"] * 13)),
        (kz.JPos([1, 2, 3, 4, 5, 6, 7]),
         "korvanzelt.JPos(q_m=[1.000, 2.000, 3.000, 4.000, 5.000, 6.000, 7.000], "
         "q_e=[0.000, 0.000, 0.000, 0.000, 0.000, 0.000])",
         "1.000 2.000 3.000 4.000 5.000 6.000 7.000 0.000 0.000 0.000 0.000 0.000 0.000"),
        (kz.JPos(q_e=[0.0005, -0.0004, 2.0005, -1.5, 10, 0], q_m=[-30.25, 0, 0, 0, 0, 0, 1e6]),
         "korvanzelt.JPos(q_m=[-30.250, 0.000, 0.000, 0.000, 0.000, 0.000, 1000000.000], "
         "q_e=[0.001, -0.000, 2.001, -1.500, 10.000, 0.000])",
         "-30.250 0.000 0.000 0.000 0.000 0.000 1000000.000 0.001 -0.000 2.001 -1.500 10.000 "
         "0.000"),
        (kz.Coord([0.1, -0.25, 1], [0, 0, 180], ["A", "B"]),
         "korvanzelt.Coord(position=[0.100, -0.250, 1.000], orientation=[0.000, 0.000, 180.000], "
         "ref_frame=[A, B], ref_q_m=[0.000, 0.000, 0.000, 0.000, 0.000, 0.000, 0.000], "
         "ref_q_e=[0.000, 0.000, 0.000, 0.000, 0.000, 0.000])",
         "0.100 -0.250 1.000 0.000 0.000 180.000 A B 0.000 0.000 0.000 0.000 0.000 0.000 0.000 "
         "0.000 0.000 0.000 0.000 0.000 0.000"),
        (kz.Coord(position=[0.0005, 0, 0], orientation=[0, -0.0004, 0],
                  ref_frame=["WORLD", "WORLD_ORIGIN"], ref_q_m=[1, 2, 3, 4, 5, 6, 7],
                  ref_q_e=[0, 0, 0, 0, 0, 9]),
         "korvanzelt.Coord(position=[0.001, 0.000, 0.000], orientation=[0.000, -0.000, 0.000], "
         "ref_frame=[WORLD, WORLD_ORIGIN], ref_q_m=[1.000, 2.000, 3.000, 4.000, 5.000, 6.000, "
         "7.000], ref_q_e=[0.000, 0.000, 0.000, 0.000, 0.000, 9.000])",
         "0.001 0.000 0.000 0.000 -0.000 0.000 WORLD WORLD_ORIGIN 1.000 2.000 3.000 4.000 5.000 "
         "6.000 7.000 0.000 0.000 0.000 0.000 0.000 9.000"),
    ]
    for value, expected_repr, expected_str in cases:
        assert repr(value) == expected_repr
        assert str(value) == expected_str


def test_coord_repr_refuses_a_frame_that_is_not_utf8():
    coord = kz.Coord([0, 0, 0], [0, 0, 0], [b"\xff\xfe", "B"])
    with pytest.raises(UnicodeDecodeError):
        repr(coord)


def test_fixed_lengths_are_enforced_on_construction_and_assignment():
    with pytest.raises(TypeError):
        kz.JPos([0.0] * 6)
    with pytest.raises(TypeError):
        kz.JPos([0.0] * 7, [0.0] * 7)
    with pytest.raises(TypeError):
        kz.Coord([0, 0], [0, 0, 0], ["A", "B"])
    with pytest.raises(TypeError):
        kz.Coord([0, 0, 0], [0, 0, 0], ["A"])
    jpos = kz.JPos()
    with pytest.raises(TypeError):
        jpos.q_m = [1.0] * 8
    with pytest.raises(TypeError):
        jpos.q_e = "abcdef"
    assert jpos.q_m == Z7
    info = kz.RobotInfo()
    with pytest.raises(TypeError):
        info.K_x_nom = [1.0] * 7
    with pytest.raises(TypeError):
        info.DoF = -1
    info.DoF = 7
    assert info.DoF == 7


def test_attributes_return_copies_and_change_only_on_assignment():
    jpos = kz.JPos()
    q_m = jpos.q_m
    q_m[0] = 42.0
    assert jpos.q_m[0] == 0.0
    jpos.q_m = [1, 2, 3, 4, 5, 6, 7]
    assert jpos.q_m == [1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0]
    args = kz.PrimitiveArgs("MoveJ", {"vel": 0.5})
    params = args.input_params
    params["acc"] = 1.0
    assert args.input_params == {"vel": 0.5}


def test_robot_states_timestamp_is_a_pair_of_ints():
    states = kz.RobotStates()
    with pytest.raises(TypeError):
        states.timestamp = (1, 2, 3)
    states.timestamp = [5, 6]
    assert states.timestamp == (5, 6)
    with pytest.raises(TypeError):
        states.timestamp = (2**31, 0)
    assert states.timestamp == (5, 6)


def test_robot_event_level_takes_only_its_enum_and_keeps_the_time_stamp():
    event = kz.RobotEvent()
    assert event.level == kz.RobotEvent_Level.UNKNOWN
    with pytest.raises(TypeError):
        event.level = 2
    event.level = kz.RobotEvent_Level.WARNING
    assert event.level is not None and event.level == kz.RobotEvent.Level.WARNING
    # Nanoseconds since the Unix epoch, kept to the nanosecond.
    event.timestamp = 1_765_700_000_123_456_789
    assert event.timestamp == 1_765_700_000_123_456_789
    event.timestamp = -5
    assert event.timestamp == -5


def test_plan_info_and_robot_info_attributes_round_trip():
    plan = kz.PlanInfo()
    plan.velocity_scale = 35
    plan.waiting_for_step = True
    plan.node_path = "root/a/b"
    assert (plan.velocity_scale, plan.waiting_for_step, plan.node_path) == (35.0, True, "root/a/b")
    with pytest.raises(TypeError):
        plan.node_name = ["not", "text"]


JP = kz.JPos([1, 2, 3, 4, 5, 6, 7])
CO = kz.Coord([1, 2, 3], [4, 5, 6], ["WORLD", "WORLD_ORIGIN"])

# Python value, expected type read back, expected value read back
TYPED_VALUES = [
    (1, int, 1),
    (-2**31, int, -2**31),
    (2**31 - 1, int, 2**31 - 1),
    (1.0, float, 1.0),
    (True, int, 1),
    ("a", str, "a"),
    ([1, 2], list, [1, 2]),
    ([1, 2.5], list, [1.0, 2.5]),
    ([1.0, 2], list, [1.0, 2.0]),
    ([], list, []),
    (["x", "y"], list, ["x", "y"]),
    ((3, 4), list, [3, 4]),
]


def test_typed_values_keep_the_int_float_distinction():
    args = kz.PrimitiveArgs("Test", {str(i): v for i, (v, _, _) in enumerate(TYPED_VALUES)})
    back = args.input_params
    for i, (_, expected_type, expected) in enumerate(TYPED_VALUES):
        value = back[str(i)]
        assert type(value) is expected_type and value == expected, i
        if isinstance(expected, list):
            assert [type(x) for x in value] == [type(x) for x in expected], i


def test_typed_values_hold_positions_and_lists_of_them():
    args = kz.PrimitiveArgs()
    args.input_params = {"j": JP, "c": CO, "js": [JP, JP], "cs": [CO]}
    back = args.input_params
    assert type(back["j"]) is kz.JPos and back["j"].q_m == JP.q_m
    assert type(back["c"]) is kz.Coord and back["c"].ref_frame == ["WORLD", "WORLD_ORIGIN"]
    assert [type(x) for x in back["js"]] == [kz.JPos, kz.JPos]
    assert [type(x) for x in back["cs"]] == [kz.Coord] and back["cs"][0].orientation == [4, 5, 6]
    assert back["j"] is not JP  # a copy, not the object given


@pytest.mark.parametrize("value", [3000000123, -2**31 - 1, 2**63, [1, 3000000123],
                                   [0.5, -3000000000]], ids=repr)
def test_typed_values_refuse_integers_beyond_32_bits(value):
    args = kz.PrimitiveArgs("Keep", {"old": 1})
    with pytest.raises(OverflowError) as caught:
        args.input_params = {"count": value}
    wide = value if isinstance(value, int) else value[-1]
    prefix = "[korvan::zelt::PrimitiveArgs] Integer [%d] " % wide
    assert str(caught.value).startswith(prefix)
    assert args.input_params == {"old": 1}
    with pytest.raises(OverflowError) as caught:
        kz.PrimitiveArgs("New", {"count": value})
    assert str(caught.value).startswith(prefix)


@pytest.mark.parametrize("value", [None, {"a": 1}, [1, "a"], [JP, CO], object()], ids=repr)
def test_typed_values_refuse_what_no_alternative_takes(value):
    args = kz.PrimitiveArgs()
    with pytest.raises(TypeError):
        args.input_params = {"bad": value}
    assert args.input_params == {}


def test_primitive_args_constructor_takes_keywords_and_needs_both():
    args = kz.PrimitiveArgs(input_params={"v": 2}, pt_name="Home")
    assert (args.pt_name, args.input_params) == ("Home", {"v": 2})
    with pytest.raises(TypeError):
        kz.PrimitiveArgs("Home")
    states = kz.PrimitiveStates()
    states.names_and_values = {"reachedTarget": 1, "timePeriod": 0.25}
    assert states.names_and_values == {"reachedTarget": 1, "timePeriod": 0.25}


def test_signatures_name_the_registered_types():
    doc = kz.PrimitiveArgs.__init__.__doc__
    assert ("input_params: dict[str, Union[int, float, str, korvanzelt.JPos, korvanzelt.Coord, "
            "list[int], list[float], list[str], list[korvanzelt.JPos], list[korvanzelt.Coord]]]"
            ) in doc
    jdoc = kz.JPos.__init__.__doc__
    assert ("q_m: Annotated[list[float], FixedSize(7)], q_e: Annotated[list[float], "
            "FixedSize(6)] = [0.0, 0.0, 0.0, 0.0, 0.0, 0.0]") in jdoc
