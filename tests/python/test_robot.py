"""The Robot class against the simulated controller: construction, queries,
argument conversion and defaults as the controller receives them, and how
native failures reach Python."""

import pytest

import korvanzelt as kz
from conftest import wait_until

# Runs once the module registers Robot; until then the file collects nothing.
if not hasattr(kz, "Robot"):
    pytest.skip("korvanzelt.Robot is not registered yet", allow_module_level=True)


@pytest.fixture
def robot(sim):
    return kz.Robot(sim.serial, verbose=False)


def test_construction_full_and_lite(sim):
    full = kz.Robot(sim.serial, verbose=False)
    assert (full.lite(), full.connected()) == (False, True)
    info = full.info()
    assert (info.serial_num, info.model_name, info.DoF) == (sim.serial, "Pellan4", 7)
    lite = kz.Robot(robot_sn=sim.serial, lite=True, verbose=False)
    assert (lite.lite(), lite.connected()) == (True, False)
    assert lite.info().serial_num == sim.serial
    assert repr(full) == str(full) == "<korvanzelt.Robot>"


@pytest.mark.parametrize("serial,error,text", [
    ("bad", ValueError, "[korvan::zelt::Robot] Format of the provided robot serial number [bad] "
                        "is invalid"),
    ("Pellan4-12-34", ValueError, "[korvan::zelt::Robot] Format of the provided robot serial "
                                  "number [Pellan4-12-34] is invalid"),
    ("", ValueError, "[korvan::zelt::Robot] Format of the provided robot serial number [] is "
                     "invalid"),
    ("pellan4-AB12", RuntimeError, "[korvan::zelt::Robot] Robot model [pellan4] is not "
                                   "supported"),
    ("Unknown-1", RuntimeError, "[korvan::zelt::Robot] Robot model [Unknown] is not supported"),
])
def test_construction_refusals_keep_the_native_texts(serial, error, text):
    with pytest.raises(error) as caught:
        kz.Robot(serial, verbose=False)
    assert str(caught.value) == text


def test_construction_refuses_an_incompatible_controller(sim):
    sim.set(version="v2.1")
    with pytest.raises(RuntimeError) as caught:
        kz.Robot(sim.serial, verbose=False)
    assert str(caught.value) == (
        f"[korvan::zelt::Robot] Version of this client is incompatible with robot [{sim.serial}]")


def test_constructor_arguments_are_converted_before_the_call():
    for call in (lambda: kz.Robot(5), lambda: kz.Robot("Pellan4-X1", "eth0"),
                 lambda: kz.Robot("Pellan4-X1", unknown=True)):
        with pytest.raises(TypeError):
            call()


# controller fields, then the expected operational status
STATUS_CASES = [
    ({"safety_state": 12, "system_state": 5}, kz.OperationalStatus.READY),
    ({"safety_state": 12, "system_state": 8}, kz.OperationalStatus.UNKNOWN),
    ({"safety_state": 136, "system_state": 2}, kz.OperationalStatus.IN_MANUAL_MODE),
    ({"safety_state": 10, "system_state": 0}, kz.OperationalStatus.IN_REDUCED_STATE),
    ({"safety_state": 72, "safety_inputs": [False] * 7 + [True]},
     kz.OperationalStatus.ESTOP_NOT_RELEASED),
    ({"safety_state": 12, "system_state": 14}, kz.OperationalStatus.MINOR_FAULT),
]


def test_status_queries_follow_the_controller(sim, robot):
    for fields, expected in STATUS_CASES:
        sim.set(**{"safety_inputs": [False] * 8, **fields})
        status = wait_until(lambda: robot.operational_status() == expected and expected)
        assert type(robot.operational_status()) is kz.OperationalStatus
        assert robot.operational() == (status in (kz.OperationalStatus.READY,
                                                  kz.OperationalStatus.IN_REDUCED_STATE))
        assert robot.fault() == (status == kz.OperationalStatus.MINOR_FAULT)
        assert robot.estop_released() == (status != kz.OperationalStatus.ESTOP_NOT_RELEASED)


def test_mode_without_a_python_member_keeps_its_value(sim, robot):
    for value in (1, 3, 12):
        sim.set(ctrl_mode=value)
        mode = wait_until(lambda: robot.mode().value == value and robot.mode())
        assert type(mode) is kz.Mode
    assert mode.name == "???"
    sim.set(ctrl_mode=1)
    assert wait_until(lambda: robot.mode() == kz.Mode.IDLE)


def test_states_groups_inputs_and_events(sim, robot):
    inputs = [port % 3 == 0 for port in range(24)]
    sim.set(digital_inputs=inputs)
    assert wait_until(lambda: robot.digital_inputs() == inputs)
    assert len(robot.digital_inputs()) == 24
    assert robot.groups() == [kz.JointGroup.ARMS]
    states = robot.states()
    assert list(states) == [kz.JointGroup.ARMS]
    assert type(states[kz.ARMS]) is kz.RobotStates and len(states[kz.ARMS].q) == 7
    assert robot.stopped() == {kz.JointGroup.ARMS: True} and robot.all_stopped()
    sim.ask(cmd="event", level=3, id=3005, description="Path planning failed",
            consequences="Primitive aborted", probable_causes="Unreachable target",
            recommended_actions="Choose a reachable target")
    events = wait_until(lambda: robot.event_log())
    assert (events[0].level, events[0].id, events[0].description) == (
        kz.RobotEvent_Level.ERROR, 3005, "Path planning failed")
    assert events[0].timestamp > 0


def test_queries_return_new_objects_each_call(robot):
    first = robot.info()
    first.q_max = [0.0]
    assert robot.info().q_max != [0.0]


def test_streaming_calls_are_not_offered(robot):
    for name in ("StreamJointTorque", "StreamJointPosition", "StreamCartesianMotionForce"):
        with pytest.raises(AttributeError):
            getattr(robot, name)
