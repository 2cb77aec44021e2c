"""Joint torque sensor calibration from Python against the simulated
controller: the default posture and a given one, the keyword names, and the
refusals before anything moves."""

import pytest

import korvanzelt as kz
from conftest import wait_until


@pytest.fixture
def enabled(sim):
    # The controller calibrates in a twentieth of its wait time.
    sim.ask(cmd="primitives", set={"calibration_time_scale": 0.05, "move_speed": 2.0})
    torque = [0.5, -1.25, 2.0, 0.0, 0.75, -0.5, 0.125]
    sim.set(**{"joint_groups.0.torque": torque})
    robot = kz.Robot(sim.serial, verbose=False)
    robot.Enable()
    wait_until(robot.operational)
    return robot, torque


def test_calibration_in_the_default_and_a_given_posture(sim, enabled):
    robot, torque = enabled
    maintenance = kz.Maintenance(robot)
    maintenance.CalibrateJointTorqueSensors(kz.JointGroup.ARMS)
    state = sim.ask(cmd="primitives")["primitives"]
    assert (state["stores"], state["stored_offsets"]) == (1, torque)
    assert robot.mode() == kz.Mode.IDLE

    posture = [0.0, 0.2, 0.0, 0.5, 0.0, 0.3, 0.0]
    maintenance.CalibrateJointTorqueSensors(group=kz.JointGroup.ARMS, cali_posture=posture)
    assert sim.ask(cmd="primitives")["primitives"]["stores"] == 2
    assert robot.states()[kz.JointGroup.ARMS].q == pytest.approx(posture, abs=1e-3)


def test_refusals_before_anything_moves(sim, enabled):
    robot, _ = enabled
    maintenance = kz.Maintenance(robot)
    before = len(sim.requests())
    for call in (lambda: maintenance.CalibrateJointTorqueSensors(3),
                 lambda: maintenance.CalibrateJointTorqueSensors(),
                 lambda: maintenance.CalibrateJointTorqueSensors(kz.JointGroup.ARMS, "posture"),
                 lambda: kz.Maintenance(None)):
        with pytest.raises(TypeError):
            call()
    where = "[korvan::zelt::Maintenance::CalibrateJointTorqueSensors] "
    with pytest.raises(ValueError) as caught:
        maintenance.CalibrateJointTorqueSensors(kz.JointGroup.ARMS, [9.0] * 7)
    assert str(caught.value) == (
        where + "Input parameter [cali_posture] contains value outside the valid range")
    sim.set(ctrl_mode=kz.Mode.NRT_JOINT_POSITION.value)
    wait_until(lambda: robot.mode() == kz.Mode.NRT_JOINT_POSITION)
    with pytest.raises(RuntimeError) as caught:
        maintenance.CalibrateJointTorqueSensors(kz.JointGroup.ARMS)
    assert str(caught.value) == where + "Robot is not in IDLE mode"
    assert len(sim.requests()) == before
    assert repr(maintenance) == str(maintenance) == "<korvanzelt.Maintenance>"
    assert kz.Maintenance.CalibrateJointTorqueSensors.__doc__.startswith(
        "CalibrateJointTorqueSensors(self: korvanzelt.Maintenance, group: korvanzelt.JointGroup, "
        "cali_posture: list[float] = []) -> None")
