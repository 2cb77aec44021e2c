"""Plans, primitives and global variables of the Robot class against the
simulated controller: what reaches the controller, what comes back from its
state, and how refusals reach Python."""

import time

import pytest

import korvanzelt as kz
from conftest import wait_until

PLAN_MODE = kz.Mode.NRT_PLAN_EXECUTION
PRIMITIVE_MODE = kz.Mode.NRT_PRIMITIVE_EXECUTION


@pytest.fixture
def robot(sim):
    return kz.Robot(sim.serial, verbose=False)


def enter(robot, mode):
    robot.Enable()
    wait_until(robot.operational)
    robot.SwitchMode(mode)
    assert robot.mode() == mode


def programs(sim):
    return sim.ask(cmd="programs")["programs"]


def last_request(sim, procedure, service="operations"):
    found = sim.requests(procedure=procedure, service=service)
    assert found, f"no request {procedure} reached the controller"
    return found[-1]


def test_plan_calls_drive_the_controllers_plan(sim, robot):
    enter(robot, PLAN_MODE)
    assert robot.plan_list() == [plan["name"] for plan in programs(sim)["plans"]]

    robot.ExecutePlan("PLAN-PickAndPlace")
    request = last_request(sim, 22)
    assert (request["string_args"], request["int_args"]) == (["PLAN-PickAndPlace"], [0])
    info = robot.plan_info()
    assert type(info) is kz.PlanInfo
    assert (info.assigned_plan_name, info.node_name, info.pt_name, info.node_path_number) == (
        "PLAN-PickAndPlace", "Approach", "MoveL", "1")
    assert (info.velocity_scale, info.waiting_for_step) == (100.0, False)

    robot.SetVelocityScale(40)
    assert last_request(sim, 20)["int_args"] == [40]
    assert robot.plan_info().velocity_scale == 40.0

    robot.SetBreakpointMode(True)
    assert robot.plan_info().waiting_for_step is True
    robot.StepBreakpoint()
    assert (robot.plan_info().node_name, programs(sim)["node"]) == ("Grasp", 1)

    robot.PausePlan(True)
    assert programs(sim)["paused"] is True
    robot.PausePlan(False)
    assert programs(sim)["paused"] is False

    robot.StopPlan()
    assert programs(sim)["running_plan"] == ""
    assert robot.plan_info().assigned_plan_name == ""


def test_execute_plan_picks_its_form_by_the_first_argument(sim, robot):
    enter(robot, PLAN_MODE)
    plans = robot.plan_list()
    # call, plan the controller runs, continue flag sent
    cases = [
        (lambda: robot.ExecutePlan(1, block_until_started=False), plans[1], 0),
        (lambda: robot.ExecutePlan(index=0, continue_exec=True, block_until_started=False),
         plans[0], 1),
        (lambda: robot.ExecutePlan("PLAN-Home", True, False), "PLAN-Home", 1),
        (lambda: robot.ExecutePlan(name=plans[1], block_until_started=False), plans[1], 0),
    ]
    for number, (call, plan, flag) in enumerate(cases):
        call()
        request = last_request(sim, 22)
        assert (request["string_args"], request["int_args"]) == ([plan], [flag]), number
        assert programs(sim)["running_plan"] == plan, number


def test_plan_and_primitive_starts_wait_unless_told_not_to(sim, robot):
    enter(robot, PLAN_MODE)
    started = time.monotonic()
    robot.ExecutePlan("PLAN-Home")
    assert time.monotonic() - started >= 0.3
    robot.SwitchMode(PRIMITIVE_MODE)
    started = time.monotonic()
    robot.ExecutePrimitive({kz.ARMS: kz.PrimitiveArgs("Hold", {})})
    assert time.monotonic() - started >= 0.3


def test_arguments_that_do_not_convert_never_reach_the_controller(sim, robot):
    calls = [
        lambda: robot.ExecutePlan(-1),
        lambda: robot.ExecutePlan(1.5),
        lambda: robot.ExecutePlan(None),
        lambda: robot.ExecutePlan(2 ** 32),
        lambda: robot.SetVelocityScale(-5),
        lambda: robot.SetVelocityScale(50.0),
        lambda: robot.PausePlan(pause=True),  # position only
        lambda: robot.SetGlobalVariables({"counter": None}),
        lambda: robot.SetGlobalVariables({1: 2}),
        lambda: robot.ExecutePrimitive({2: kz.PrimitiveArgs("Hold", {})}),
        lambda: robot.ExecutePrimitive({kz.ARMS: "Hold"}),
    ]
    before = len(sim.requests())
    for number, call in enumerate(calls):
        with pytest.raises(TypeError):
            call()
        assert len(sim.requests()) == before, number


# value of the variable "counter"; the wide integer named in the message
WIDE = [(2 ** 31, 2 ** 31), (-2 ** 31 - 1, -2 ** 31 - 1), (2 ** 64, 2 ** 64),
        ([1, 3000000123], 3000000123), ([0.5, -2 ** 40], -2 ** 40)]


def test_integers_beyond_32_bits_are_refused_before_the_controller(sim, robot):
    before = len(sim.requests())
    for value, wide in WIDE:
        with pytest.raises(OverflowError) as caught:
            robot.SetGlobalVariables({"counter": value})
        # The operation's own prefix, as its other errors carry it.
        assert str(caught.value).startswith(
            "[korvan::zelt::Robot::SetGlobalVariables] Integer [%d] " % wide)
    with pytest.raises(OverflowError) as caught:
        robot.ExecutePrimitive({kz.ARMS: kz.PrimitiveArgs("MoveJ", {"count": 2 ** 31})})
    assert str(caught.value).startswith("[korvan::zelt::PrimitiveArgs] Integer [%d] " % 2 ** 31)
    assert len(sim.requests()) == before
    assert dict(programs(sim)["global_variables"])["counter"] == "0"
    # The edges of the range are taken.
    robot.SetGlobalVariables({"counter": -2 ** 31, "speed": 2 ** 31 - 1})
    stored = dict(programs(sim)["global_variables"])
    assert (stored["counter"], stored["speed"]) == (str(-2 ** 31), str(2 ** 31 - 1))


def test_global_variables_come_from_and_go_to_the_controller(sim, robot):
    sim.ask(cmd="programs", set={"global_variables": [
        ["count", "3"], ["gain", "2.5"], ["label", "gripper"], ["joints", "1 2 3"],
        ["weights", "0.5 1.5"]]})
    values = robot.global_variables()
    assert values == {"count": 3, "gain": 2.5, "label": "gripper", "joints": [1, 2, 3],
                      "weights": [0.5, 1.5]}
    assert [type(values[n]) for n in ("count", "gain", "joints")] == [int, float, list]
    assert type(values["joints"][0]) is int

    robot.SetGlobalVariables({"count": 7, "gain": 0.25, "joints": [4, 5], "weights": [1, 2.5]})
    stored = dict(programs(sim)["global_variables"])
    assert (stored["count"], stored["gain"], stored["joints"], stored["weights"]) == (
        "7", "0.25", "4 5", "1 2.5")
    assert robot.global_variables()["joints"] == [4, 5]


def test_primitives_start_on_the_controller_and_report_its_states(sim, robot):
    sim.ask(cmd="programs", set={"primitive_states": {
        "Hold": [["reachedTarget", "1"]],
        "Probe": [["contact", "0"], ["depth", "0.125"], ["tag", "left"]]}})
    enter(robot, PRIMITIVE_MODE)
    states = robot.primitive_states()
    assert list(states) == [kz.JointGroup.ARMS]
    assert (states[kz.ARMS].pt_name, states[kz.ARMS].names_and_values) == (
        "Hold", {"reachedTarget": 1})

    robot.ExecutePrimitive(primitive_args={kz.ARMS: kz.PrimitiveArgs(
        "Probe", {"depth": 0.125, "force": 20, "axis": [0, 0, 1]})}, block_until_started=False)
    calls = programs(sim)["primitive_calls"]
    assert calls[-1] == {"joint_group": kz.JointGroup.ARMS.value,
                         "text": "Probe(axis = 0 0 1, depth = 0.125, force = 20)"}
    states = robot.primitive_states()[kz.ARMS]
    assert states.pt_name == "Probe"
    assert states.names_and_values == {"contact": 0, "depth": 0.125, "tag": "left"}


def test_velocity_scale_checks_its_range_after_the_mode(sim, robot):
    with pytest.raises(RuntimeError) as caught:
        robot.SetVelocityScale(150)
    assert str(caught.value).startswith("[korvan::zelt::Robot::SetVelocityScale] ")
    enter(robot, PRIMITIVE_MODE)
    with pytest.raises(ValueError) as caught:
        robot.SetVelocityScale(150)
    assert str(caught.value) == ("[korvan::zelt::Robot::SetVelocityScale] Input parameter "
                                 "[velocity_scale] cannot exceed 100%")
    robot.SetVelocityScale(35)
    assert programs(sim)["velocity_scale"] == 35


def test_arguments_out_of_range_raise_value_error(sim, robot):
    enter(robot, PLAN_MODE)
    count = len(robot.plan_list())
    cases = [
        (lambda: robot.ExecutePlan(count), "[korvan::zelt::Robot::ExecutePlan] "),
        (lambda: robot.SetGlobalVariables({}), "[korvan::zelt::Robot::SetGlobalVariables] "),
        (lambda: robot.SetGlobalVariables({"counter": 1, "missing": 2}),
         "[korvan::zelt::Robot::SetGlobalVariables] "),
    ]
    for number, (call, prefix) in enumerate(cases):
        with pytest.raises(ValueError) as caught:
            call()
        assert str(caught.value).startswith(prefix), number
    assert not sim.requests(procedure=12)
    assert programs(sim)["running_plan"] == ""


def test_calls_in_a_wrong_mode_raise_runtime_error(sim, robot):
    robot.Enable()
    wait_until(robot.operational)
    calls = {
        "ExecutePlan": lambda: robot.ExecutePlan("PLAN-Home"),
        "PausePlan": lambda: robot.PausePlan(True),
        "StopPlan": robot.StopPlan,
        "plan_info": robot.plan_info,
        "SetBreakpointMode": lambda: robot.SetBreakpointMode(True),
        "StepBreakpoint": robot.StepBreakpoint,
        "ExecutePrimitive": lambda: robot.ExecutePrimitive({kz.ARMS: kz.PrimitiveArgs("Hold", {})}),
    }
    before = len(sim.requests())
    for name, call in calls.items():
        with pytest.raises(RuntimeError) as caught:
            call()
        assert str(caught.value) == (f"[korvan::zelt::Robot::{name}] Robot is not in an "
                                     "applicable control mode")
    assert len(sim.requests()) == before
    # Plan execution is also refused on a robot that is not operational.
    sim.ask(cmd="fault")
    wait_until(robot.fault)
    with pytest.raises(RuntimeError) as caught:
        robot.ExecutePlan("PLAN-Home")
    assert "not operational" in str(caught.value)


def test_refused_replies_raise_runtime_error(sim, robot):
    enter(robot, PLAN_MODE)
    robot.ExecutePlan("PLAN-Home", block_until_started=False)
    # procedure, service, call
    calls = [
        (20, "operations", lambda: robot.SetVelocityScale(50)),
        (22, "operations", lambda: robot.ExecutePlan("PLAN-Home")),
        (23, "operations", robot.plan_list),
        (24, "operations", lambda: robot.PausePlan(True)),
        (25, "operations", lambda: robot.PausePlan(False)),
        (26, "operations", robot.StopPlan),
        (27, "operations", lambda: robot.SetBreakpointMode(True)),
        (28, "operations", robot.StepBreakpoint),
        (11, "operations", robot.global_variables),
        (12, "operations", lambda: robot.SetGlobalVariables({"counter": 1})),
        (3, "data", robot.plan_info),
    ]
    # Each call got as far as the controller, whose reply said it failed.
    for procedure, service, call in calls:
        sim.script(procedure, service=service, fault="fail", count=1)
        before = len(sim.requests(procedure, service))
        with pytest.raises(RuntimeError):
            call()
        assert len(sim.requests(procedure, service)) > before, procedure
    # A primitive the controller does not take.
    robot.SwitchMode(PRIMITIVE_MODE)
    sim.script(2, service="data", fault="fail", count=1)
    with pytest.raises(RuntimeError):
        robot.primitive_states()
    sim.script(21, fault="fail", count=1)
    with pytest.raises(RuntimeError) as caught:
        robot.ExecutePrimitive({kz.ARMS: kz.PrimitiveArgs("Hold", {})})
    assert str(caught.value).startswith("[korvan::zelt::Robot::ExecutePrimitive] ")
    assert sim.requests(21)
