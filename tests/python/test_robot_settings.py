"""Motion commands and the impedance, force-control and null-space settings of
the Robot class against the simulated controller: the arguments and defaults
as the controller receives them, and how refusals reach Python."""

import struct

import pytest

import korvanzelt as kz
from conftest import wait_until

IDLE = kz.Mode.IDLE
JOINT_IMPEDANCE = kz.Mode.NRT_JOINT_IMPEDANCE
JOINT_POSITION = kz.Mode.NRT_JOINT_POSITION
CARTESIAN = kz.Mode.NRT_CARTESIAN_MOTION_FORCE
ARMS = kz.JointGroup.ARMS


def f32(values):
    """The values as the controller receives them: narrowed to 32-bit floats."""
    return [struct.unpack("f", struct.pack("f", v))[0] for v in values]


@pytest.fixture
def robot(sim):
    robot = kz.Robot(sim.serial, verbose=False)
    robot.Enable()
    wait_until(robot.operational)
    return robot


def enter(robot, mode):
    robot.SwitchMode(mode)
    assert robot.mode() == mode


def half(values):
    return [v / 2 for v in values]


def mid(info):
    return [(lo + hi) / 2 for lo, hi in zip(info.q_min, info.q_max)]


# mode, procedure, call(robot, info), then what the controller receives:
# int_args, float_args (before narrowing), string_args
SETTINGS = [
    (JOINT_IMPEDANCE, 71, lambda r, i: r.SetJointImpedance(ARMS, half(i.K_q_nom)),
     [], lambda i: half(i.K_q_nom) + [0.7] * i.DoF, []),
    (JOINT_IMPEDANCE, 71, lambda r, i: r.SetJointImpedance(
        group=ARMS, K_q=half(i.K_q_nom), Z_q=[0.5] * i.DoF),
     [], lambda i: half(i.K_q_nom) + [0.5] * i.DoF, []),
    (JOINT_IMPEDANCE, 76, lambda r, i: r.SetMaxContactTorque(ARMS, half(i.tau_max)),
     [], lambda i: half(i.tau_max), []),
    (JOINT_IMPEDANCE, 75, lambda r, i: r.SetJointInertiaScale(ARMS, [0.8] * i.DoF),
     [], lambda i: [0.8] * i.DoF, []),
    (CARTESIAN, 70, lambda r, i: r.SetCartesianImpedance(ARMS, half(i.K_x_nom)),
     [], lambda i: half(i.K_x_nom) + [0.7] * 6, []),
    (CARTESIAN, 72, lambda r, i: r.SetMaxContactWrench(ARMS, [20, 20, 20, 2, 2, 2]),
     [], lambda i: [20, 20, 20, 2, 2, 2], []),
    (CARTESIAN, 73, lambda r, i: r.SetNullSpacePosture(ARMS, mid(i)), [], mid, []),
    (CARTESIAN, 74, lambda r, i: r.SetNullSpaceObjectives(ARMS),
     [], lambda i: [0.0, 0.0, 0.5], []),
    (CARTESIAN, 74, lambda r, i: r.SetNullSpaceObjectives(ARMS, angular_manipulability=0.25),
     [], lambda i: [0.0, 0.25, 0.5], []),
    (CARTESIAN, 80, lambda r, i: r.SetForceControlAxis(ARMS, [True, False, False, False,
                                                               False, True]),
     [1, 0, 0, 0, 0, 1], lambda i: [1.0, 1.0, 1.0], []),
    (CARTESIAN, 81, lambda r, i: r.SetForceControlFrame(ARMS, kz.CoordType.TCP),
     [], lambda i: [0, 0, 0, 1, 0, 0, 0], ["TCP"]),
    (CARTESIAN, 81, lambda r, i: r.SetForceControlFrame(
        group=ARMS, root_coord=kz.WORLD, T_in_root=[0.1, 0, 0.2, 0, 1, 0, 0]),
     [], lambda i: [0.1, 0, 0.2, 0, 1, 0, 0], ["WORLD"]),
    (IDLE, 82, lambda r, i: r.SetPassiveForceControl(ARMS, True), [1], lambda i: [], []),
]


def test_settings_reach_the_controller_with_their_defaults(sim, robot):
    info = robot.info()
    for number, (mode, procedure, call, ints, floats, strings) in enumerate(SETTINGS):
        enter(robot, mode)
        call(robot, info)
        request = sim.requests(procedure=procedure)[-1]
        assert request["joint_groups"] == [ARMS.value], number
        assert request["int_args"] == ints, number
        assert request["float_args"] == f32(floats(info)), number
        assert request["string_args"] == strings, number


def test_settings_in_a_wrong_mode_raise_runtime_error(sim, robot):
    info = robot.info()
    for number, (mode, _, call, _, _, _) in enumerate(SETTINGS):
        enter(robot, CARTESIAN if mode == IDLE else IDLE)
        with pytest.raises(RuntimeError) as caught:
            call(robot, info)
        assert str(caught.value).startswith("[korvan::zelt::Robot::"), number
        assert sim.requests(procedure=SETTINGS[number][1]) == [], number


def test_settings_the_controller_refuses_raise_runtime_error(sim, robot):
    info = robot.info()
    for number, (mode, procedure, call, _, _, _) in enumerate(SETTINGS):
        enter(robot, mode)
        sim.script(procedure, fault="fail", count=1)
        before = len(sim.requests(procedure=procedure))
        with pytest.raises(RuntimeError):
            call(robot, info)
        call(robot, info)  # the next one is taken
        assert len(sim.requests(procedure=procedure)) == before + 2, number


# mode, call(robot, info) that the native checks refuse
OUT_OF_RANGE = [
    (JOINT_IMPEDANCE, lambda r, i: r.SetJointImpedance(ARMS, half(i.K_q_nom)[1:])),
    (JOINT_IMPEDANCE, lambda r, i: r.SetJointImpedance(ARMS, [2 * k for k in i.K_q_nom])),
    (JOINT_IMPEDANCE, lambda r, i: r.SetJointImpedance(ARMS, half(i.K_q_nom), [0.9] * i.DoF)),
    (JOINT_IMPEDANCE, lambda r, i: r.SetJointInertiaScale(ARMS, [0.5] * i.DoF)),
    (JOINT_IMPEDANCE, lambda r, i: r.SetMaxContactTorque(ARMS, i.tau_max[:-1] + [-1.0])),
    (CARTESIAN, lambda r, i: r.SetMaxContactWrench(ARMS, [1, 1, -1, 1, 1, 1])),
    (CARTESIAN, lambda r, i: r.SetNullSpacePosture(ARMS, i.q_max[:-1] + [i.q_max[-1] + 1])),
    (CARTESIAN, lambda r, i: r.SetNullSpaceObjectives(ARMS, linear_manipulability=1.5)),
    (CARTESIAN, lambda r, i: r.SetNullSpaceObjectives(ARMS, ref_positions_tracking=0.0)),
    (CARTESIAN, lambda r, i: r.SetForceControlAxis(ARMS, [True] * 6, [3.0, 1.0, 1.0])),
    (CARTESIAN, lambda r, i: r.SetCartesianImpedance(ARMS, half(i.K_x_nom), [0.2] * 6)),
]


def test_settings_out_of_range_raise_value_error(sim, robot):
    info = robot.info()
    for number, (mode, call) in enumerate(OUT_OF_RANGE):
        enter(robot, mode)
        before = len(sim.requests())
        with pytest.raises(ValueError) as caught:
            call(robot, info)
        assert str(caught.value).startswith("[korvan::zelt::Robot::"), number
        assert len(sim.requests()) == before, number


def test_settings_arguments_that_do_not_convert_raise_type_error(sim, robot):
    calls = [
        lambda: robot.SetCartesianImpedance(ARMS, [100.0] * 5),
        lambda: robot.SetCartesianImpedance(ARMS, [100.0] * 7),
        lambda: robot.SetMaxContactWrench(ARMS, [1.0] * 5),
        lambda: robot.SetForceControlAxis(ARMS, [True] * 5),
        lambda: robot.SetForceControlFrame(ARMS, 0),
        lambda: robot.SetForceControlFrame(ARMS, kz.WORLD, [0.0] * 6),
        lambda: robot.SetJointImpedance(2, [1.0] * 7),
        lambda: robot.SetMaxContactTorque(group=ARMS, max_torques=[1.0] * 7),  # position only
        lambda: robot.SendJointPosition({ARMS: kz.RtJointPositionCmd()}),
    ]
    before = len(sim.requests())
    for number, call in enumerate(calls):
        with pytest.raises(TypeError):
            call()
        assert len(sim.requests()) == before, number


def motion(sim):
    return sim.ask(cmd="motion_commands")


def test_joint_position_commands_move_the_arm(sim, robot):
    enter(robot, JOINT_POSITION)
    q = robot.states()[ARMS].q
    target = [q[0] + 0.05] + q[1:]
    dof = len(q)
    robot.SendJointPosition({ARMS: kz.NrtJointPositionCmd(target, [0.0] * dof, [1.0] * dof,
                                                          [2.0] * dof)})
    sent = wait_until(lambda: motion(sim)["commands"])[-1]
    assert sent["joint_groups"] == [ARMS.value]
    command = sent["joint_commands"][0]
    assert (command["q_d"], command["max_vel"], command["max_acc"]) == (
        f32(target), [1.0] * dof, [2.0] * dof)
    assert wait_until(lambda: abs(robot.states()[ARMS].q[0] - f32(target)[0]) < 1e-3)


def test_cartesian_commands_reach_the_controller_with_the_records_defaults(sim, robot):
    enter(robot, CARTESIAN)
    pose = [0.4, 0.0, 0.5, 0.0, 1.0, 0.0, 0.0]
    robot.SendCartesianMotionForce({ARMS: kz.NrtCartesianCmd(pose)})
    sent = wait_until(lambda: motion(sim)["commands"])[-1]
    command = sent["cartesian_commands"][0]
    assert command["pose_d"] == f32(pose)
    assert (command["wrench_d"], command["twist_d"]) == ([0.0] * 6, [0.0] * 6)
    assert [command[k] for k in ("max_linear_vel", "max_angular_vel", "max_linear_acc",
                                 "max_angular_acc")] == [0.5, 1.0, 2.0, 5.0]


def test_cartesian_move_arrives_at_the_commanded_pose(sim, robot):
    placed = [0.2, -0.4, 0.1, 1.1, 0.3, 0.9, -0.2]
    sim.set(**{"joint_groups.0.link_position": placed})
    # The mode comes on the real-time stream, the joints on the states stream:
    # the move starts from the pose once the robot has seen the arm there.
    assert wait_until(lambda: robot.states()[ARMS].q == f32(placed))
    enter(robot, CARTESIAN)
    start = robot.states()[ARMS].tcp_pose
    target = [start[0] + 0.05, start[1] - 0.03, start[2] + 0.02] + start[3:]
    robot.SendCartesianMotionForce({ARMS: kz.NrtCartesianCmd(target)})

    def there():
        pose = robot.states()[ARMS].tcp_pose
        # The same rotation (w first) gives a quaternion product of ±1.
        turned = abs(abs(sum(a * b for a, b in zip(pose[3:], target[3:]))) - 1.0)
        return max(abs(a - b) for a, b in zip(pose[:3], target[:3])) < 1e-3 and turned < 1e-5
    assert wait_until(there, timeout=20.0)
    assert sim.ask(cmd="motion_summary")["unreachable"] == 0


def test_motion_commands_with_values_that_are_not_finite_raise_value_error(sim, robot):
    dof = robot.info().DoF
    q = robot.states()[ARMS].q
    enter(robot, JOINT_POSITION)
    for field, command in (
            ("q_d", kz.NrtJointPositionCmd(q[:-1] + [float("nan")], [0.0] * dof,
                                           [1.0] * dof, [2.0] * dof)),
            ("dq_d", kz.NrtJointPositionCmd(q, [float("inf")] + [0.0] * (dof - 1),
                                            [1.0] * dof, [2.0] * dof))):
        with pytest.raises(ValueError) as caught:
            robot.SendJointPosition({ARMS: command})
        assert str(caught.value) == (f"[korvan::zelt::Robot::SendJointPosition] Input parameter "
                                     f"[{field}] contains non-finite value")
    enter(robot, CARTESIAN)
    with pytest.raises(ValueError) as caught:
        robot.SendCartesianMotionForce({ARMS: kz.NrtCartesianCmd(
            [0.4, 0.0, 0.5, 0.0, 1.0, 0.0, 0.0], max_linear_vel=float("-inf"))})
    assert str(caught.value) == ("[korvan::zelt::Robot::SendCartesianMotionForce] Input parameters "
                                 "[max_linear_vel, max_angular_vel, max_linear_acc, "
                                 "max_angular_acc] must be greater than 0")
    assert motion(sim)["count"] == 0


@pytest.mark.parametrize("bad, text", [
    (float("inf"), "Input parameter [ddq_max] contains value beyond the float range"),
    (1e39, "Input parameter [ddq_max] contains value beyond the float range"),
    (float("nan"), "Input parameters [dq_max] and [ddq_max] must be greater than 0"),
    (-1.0, "Input parameters [dq_max] and [ddq_max] must be greater than 0"),
])
def test_joint_limits_that_are_no_positive_float_say_which_way_they_fail(sim, robot, bad, text):
    dof = robot.info().DoF
    q = robot.states()[ARMS].q
    enter(robot, JOINT_POSITION)
    with pytest.raises(ValueError) as caught:
        robot.SendJointPosition({ARMS: kz.NrtJointPositionCmd(q, [0.0] * dof, [1.0] * dof,
                                                              [2.0] * (dof - 1) + [bad])})
    assert str(caught.value) == f"[korvan::zelt::Robot::SendJointPosition] {text}"
    assert motion(sim)["count"] == 0


def test_motion_commands_refused_by_their_checks(sim, robot):
    dof = robot.info().DoF
    q = robot.states()[ARMS].q
    joint = {ARMS: kz.NrtJointPositionCmd(q, [0.0] * dof, [1.0] * dof, [2.0] * dof)}
    cartesian = {ARMS: kz.NrtCartesianCmd([0.4, 0.0, 0.5, 0.0, 1.0, 0.0, 0.0])}
    # In IDLE: the wrong mode.
    for call in (lambda: robot.SendJointPosition(joint),
                 lambda: robot.SendCartesianMotionForce(cartesian)):
        with pytest.raises(RuntimeError) as caught:
            call()
        assert "applicable control mode" in str(caught.value)
    enter(robot, JOINT_POSITION)
    with pytest.raises(ValueError):
        robot.SendJointPosition({ARMS: kz.NrtJointPositionCmd(q, [0.0] * dof, [0.0] * dof,
                                                              [2.0] * dof)})
    with pytest.raises(ValueError):
        robot.SendJointPosition({ARMS: kz.NrtJointPositionCmd(q[1:], [0.0] * (dof - 1),
                                                              [1.0] * (dof - 1),
                                                              [2.0] * (dof - 1))})
    assert motion(sim)["count"] == 0
    # Not operational: a fault stops the arm.
    sim.ask(cmd="fault")
    wait_until(robot.fault)
    with pytest.raises(RuntimeError) as caught:
        robot.SendJointPosition(joint)
    assert "not operational" in str(caught.value)
    assert motion(sim)["count"] == 0
