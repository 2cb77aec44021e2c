"""The five motion-command records."""

import pytest

import korvanzelt as kz

Z6 = [0.0] * 6
Z7 = [0.0] * 7
UNIT = [0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0]

# class, attributes in order with the values of the constructor without arguments
COMMANDS = [
    (kz.RtJointTorqueCmd, [("tau_d", []), ("enable_gravity_comp", True),
                           ("enable_soft_limits", True)]),
    (kz.RtJointPositionCmd, [("q_d", []), ("dq_d", []), ("ddq_d", [])]),
    (kz.NrtJointPositionCmd, [("q_d", []), ("dq_d", []), ("dq_max", []), ("ddq_max", [])]),
    (kz.RtCartesianCmd, [("pose_d", Z7), ("wrench_d", Z6), ("twist_d", Z6), ("acc_d", Z6)]),
    (kz.NrtCartesianCmd, [("pose_d", Z7), ("wrench_d", Z6), ("twist_d", Z6),
                          ("max_linear_vel", 0.5), ("max_angular_vel", 1.0),
                          ("max_linear_acc", 2.0), ("max_angular_acc", 5.0)]),
]


@pytest.mark.parametrize("cls,attributes", COMMANDS, ids=lambda v: getattr(v, "__name__", ""))
def test_defaults_order_and_fixed_text(cls, attributes):
    obj = cls()
    assert [n for n, v in cls.__dict__.items() if isinstance(v, property)] == [
        n for n, _ in attributes]
    for name, default in attributes:
        value = getattr(obj, name)
        assert value == default and type(value) is type(default), name
    text = f"<struct korvan::zelt::{cls.__name__}>"
    assert repr(obj) == text and str(obj) == text
    with pytest.raises(AttributeError):
        obj.not_a_field = 1


# constructor call, expected attributes
CONSTRUCTED = [
    (lambda: kz.RtJointTorqueCmd([0.1] * 7, enable_soft_limits=False),
     {"tau_d": [0.1] * 7, "enable_gravity_comp": True, "enable_soft_limits": False}),
    (lambda: kz.RtJointTorqueCmd(tau_d=[1, 2], enable_gravity_comp=False),
     {"tau_d": [1.0, 2.0], "enable_gravity_comp": False, "enable_soft_limits": True}),
    (lambda: kz.RtJointPositionCmd([1], [2], ddq_d=[3]),
     {"q_d": [1.0], "dq_d": [2.0], "ddq_d": [3.0]}),
    (lambda: kz.NrtJointPositionCmd([1, 2], [0, 0], dq_max=[3], ddq_max=[4]),
     {"q_d": [1.0, 2.0], "dq_d": [0.0, 0.0], "dq_max": [3.0], "ddq_max": [4.0]}),
    (lambda: kz.RtCartesianCmd(UNIT, acc_d=[1] * 6),
     {"pose_d": UNIT, "wrench_d": Z6, "twist_d": Z6, "acc_d": [1.0] * 6}),
    (lambda: kz.NrtCartesianCmd(UNIT),
     {"pose_d": UNIT, "wrench_d": Z6, "twist_d": Z6, "max_linear_vel": 0.5,
      "max_angular_vel": 1.0, "max_linear_acc": 2.0, "max_angular_acc": 5.0}),
    (lambda: kz.NrtCartesianCmd(UNIT, [1] * 6, [2] * 6, 0.1, 0.2, max_angular_acc=0.4),
     {"pose_d": UNIT, "wrench_d": [1.0] * 6, "twist_d": [2.0] * 6, "max_linear_vel": 0.1,
      "max_angular_vel": 0.2, "max_linear_acc": 2.0, "max_angular_acc": 0.4}),
]


@pytest.mark.parametrize("build,expected", CONSTRUCTED)
def test_constructors_with_arguments(build, expected):
    obj = build()
    for name, value in expected.items():
        assert getattr(obj, name) == value, name


REFUSED = [
    lambda: kz.RtJointPositionCmd([0.0] * 7),
    lambda: kz.NrtJointPositionCmd([0.0], [0.0], [0.0]),
    lambda: kz.RtCartesianCmd([0.0] * 6),
    lambda: kz.NrtCartesianCmd(UNIT, [0.0] * 5),
    lambda: kz.NrtCartesianCmd(UNIT, max_speed=1.0),
    lambda: kz.RtJointTorqueCmd("1234567"),
    lambda: kz.RtJointTorqueCmd(["a"]),
]


@pytest.mark.parametrize("build", REFUSED)
def test_arguments_that_do_not_convert_raise_type_error(build):
    with pytest.raises(TypeError):
        build()


def test_assignment_replaces_only_whole_converted_values():
    cmd = kz.NrtCartesianCmd(UNIT)
    with pytest.raises(TypeError):
        cmd.pose_d = [0.0] * 6
    assert cmd.pose_d == UNIT
    torque = kz.RtJointTorqueCmd()
    torque.tau_d = [0.5] * 10
    assert torque.tau_d == [0.5] * 10
    position = kz.NrtJointPositionCmd([1, 2, 3], [0, 0, 0], [1, 1, 1], [2, 2, 2])
    position.q_d.append(4.0)
    assert position.q_d == [1.0, 2.0, 3.0]
    position.q_d = [1, 2, 3, 4]
    assert position.q_d == [1.0, 2.0, 3.0, 4.0]


def test_signatures_show_defaults_as_python_values():
    doc = kz.NrtCartesianCmd.__init__.__doc__
    assert ("wrench_d: Annotated[list[float], FixedSize(6)] = [0.0, 0.0, 0.0, 0.0, 0.0, 0.0]"
            in doc)
    assert "max_angular_acc: float = 5.0" in doc
