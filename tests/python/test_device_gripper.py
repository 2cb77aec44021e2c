"""Devices and the gripper from Python against the simulated controller: the
parameter dictionary in key order, command values tagged by their Python
type, the gripper records, and the argument rules."""

import pytest

import korvanzelt as kz
from conftest import wait_until

DEVICE_COMMAND = 42


@pytest.fixture
def robot(sim):
    return kz.Robot(sim.serial, verbose=False)


def test_device_queries_and_params_in_key_order(sim, robot):
    devices = kz.Device(robot)
    assert devices.list() == ["Gripper", "ParallelGripper"]
    assert devices.exist("Gripper") and not devices.exist("gripper")
    assert (devices.enabled("Gripper"), devices.connected("Gripper")) == (False, True)
    params = devices.params("Gripper")
    # The controller reports max_width, force_range, model, fingers in that order.
    assert list(params) == ["fingers", "force_range", "max_width", "model"]
    assert params["fingers"] == 2 and type(params["fingers"]) is int
    assert params["force_range"] == [5.0, 80.0]
    assert params["max_width"] == pytest.approx(0.1) and type(params["max_width"]) is float
    assert params["model"] == "PG-70"
    devices.Enable("Gripper")
    assert devices.enabled("Gripper")
    devices.Disable("Gripper")
    assert not devices.enabled("Gripper")


def test_command_values_keep_their_python_types(sim, robot):
    devices = kz.Device(robot)
    devices.Enable("Gripper")
    devices.Command("Gripper", {"open": True, "count": 1, "width": 1.5})
    sent = sim.requests(DEVICE_COMMAND)[-1]
    # In key order, each tagged with the type the Python value had.
    assert sent["string_args"] == ["count<int>", "open<bool>", "width<double>"]
    assert sent["int_args"] == [1, 1, 0]
    assert sent["float_args"] == [0.0, 0.0, 1.5]
    before = len(sim.requests())
    for call in (lambda: devices.Command("Gripper", {"x": "text"}),
                 lambda: devices.Command("Gripper", {1: 1}),
                 lambda: devices.Command(name="Gripper", commands={}),
                 lambda: kz.Device(None)):
        with pytest.raises(TypeError):
            call()
    assert len(sim.requests()) == before
    assert repr(devices) == str(devices) == "<korvanzelt.Device>"


def test_gripper_limits_states_and_motion(sim, robot):
    gripper = kz.Gripper(robot)
    empty = gripper.params()
    assert (empty.name, empty.max_width, empty.max_force) == ("", 0.0, 0.0)
    gripper.Enable("ParallelGripper")
    limits = gripper.params()
    assert limits.name == "ParallelGripper"
    assert (limits.min_width, limits.max_width) == pytest.approx((0.0, 0.08))
    assert (limits.min_force, limits.max_force) == pytest.approx((10.0, 100.0))
    assert (limits.min_vel, limits.max_vel) == pytest.approx((0.01, 0.1))
    # A copy: changing it changes nothing in the gripper.
    limits.max_width = 5.0
    assert gripper.params().max_width == pytest.approx(0.08)
    gripper.Init()
    gripper.Move(0.03, 0.1, 20.0)
    wait_until(lambda: gripper.states().width == pytest.approx(0.03, abs=1e-4)
               and not gripper.states().is_moving, timeout=10.0)
    states = gripper.states()
    assert type(states) is kz.GripperStates and type(states.is_moving) is bool
    gripper.Stop()
    with pytest.raises(TypeError):
        gripper.Grasp(force=20.0)
    with pytest.raises(ValueError):
        gripper.Move(0.5, 0.1, 20.0)
    gripper.Disable()
    assert gripper.params().name == ""
    assert repr(gripper) == str(gripper) == "<korvanzelt.Gripper>"
