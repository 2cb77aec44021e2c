"""Calls that wait on the controller keep the interpreter lock for the whole
wait: no other Python thread runs until they return. The simulated controller
is made slow (a delayed reply, or a fault that takes long to clear) so that a
call which let go of the lock would certainly have let another thread run."""

import pytest

import korvanzelt as kz
from conftest import assert_no_thread_runs_during, wait_until

ENABLE, ROBOT_INFO, REACHABILITY, PLAN_LIST, WORK_COORD_LIST = 1, 6, 10, 23, 54
DELAY_MS = 400
POSE = [0.3, 0.0, 0.4, 1.0, 0.0, 0.0, 0.0]
SEED = [0.0] * 7


def delay(sim, procedure):
    sim.script(procedure, fault="delay", delay_ms=DELAY_MS, count=1)


def construct(sim, robot):
    delay(sim, ROBOT_INFO)
    return lambda: kz.Robot(sim.serial, verbose=False)


def enable(sim, robot):
    delay(sim, ENABLE)
    return robot.Enable


def list_plans(sim, robot):
    delay(sim, PLAN_LIST)
    return robot.plan_list


def clear_fault_that_never_clears(sim, robot):
    sim.ask(cmd="fault")
    sim.ask(cmd="arm", set={"fault_clear_ms": -1})
    wait_until(robot.fault)
    return lambda: robot.ClearFault(timeout_sec=1)


def list_work_coords(sim, robot):
    coords = kz.WorkCoord(robot)
    delay(sim, WORK_COORD_LIST)
    return coords.list


def ask_the_model(sim, robot):
    model = kz.Model(robot)
    delay(sim, REACHABILITY)
    return lambda: model.reachable(POSE, SEED, False)


# Each case arranges the slow controller, then returns the call and what it
# must return, so a call that failed early cannot pass for one that waited.
CASES = [
    (construct, lambda robot: robot.connected() is True),
    (enable, lambda result: result is None),
    (list_plans, lambda plans: "PLAN-Home" in plans),
    (clear_fault_that_never_clears, lambda cleared: cleared is False),
    (list_work_coords, lambda names: names == ["Table"]),
    (ask_the_model, lambda answer: answer == (True, SEED)),
]


@pytest.mark.parametrize("arrange,check", CASES, ids=[case[0].__name__ for case in CASES])
def test_no_other_python_thread_runs_while_a_call_waits(sim, arrange, check):
    robot = kz.Robot(sim.serial, verbose=False)
    call = arrange(sim, robot)
    assert check(assert_no_thread_runs_during(call))
