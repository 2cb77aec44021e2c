#!/usr/bin/env python3
"""Steps through a plan node by node, moves the first joint with the MoveJ
primitive and back, and lists the controller's global variables.

    plans_and_primitives.py [SERIAL_NUMBER] [PLAN_NAME]

The arm moves: run it only where the first joint may turn by 10 degrees.
Every wait ends at a deadline.
"""

import math
import sys
import time

import korvanzelt as kz

ARMS = kz.JointGroup.ARMS


def wait_for(condition, seconds, what):
    deadline = time.monotonic() + seconds
    while not condition():
        if time.monotonic() > deadline:
            raise RuntimeError(f"{what} did not happen within {seconds} s")
        time.sleep(0.05)


def step_through(robot, plan):
    # With breakpoints on, the plan waits at every node until stepped past it.
    robot.SetBreakpointMode(True)
    robot.ExecutePlan(plan)
    for _ in range(1000):
        info = robot.plan_info()
        if info.assigned_plan_name != plan:
            break
        print(f"  node {info.node_path_number} {info.node_name}: {info.pt_name}")
        wait_for(lambda: robot.plan_info().waiting_for_step, 30, "the breakpoint")
        robot.StepBreakpoint()
    robot.SetBreakpointMode(False)
    print(f"Plan {plan} ended")


def move_first_joint(robot, degrees):
    q = robot.states()[ARMS].q
    target = [math.degrees(v) for v in q[:kz.kSerialJointDoF]]
    target[0] += degrees
    target += [0.0] * (kz.kSerialJointDoF - len(target))
    robot.ExecutePrimitive({ARMS: kz.PrimitiveArgs("MoveJ", {"target": kz.JPos(target)})})
    wait_for(lambda: robot.primitive_states()[ARMS].names_and_values.get("reachedTarget") == 1,
             60, "MoveJ")
    print(f"MoveJ reached joint 1 at {round(target[0], 1) + 0.0:.1f} deg")


def main():
    serial = sys.argv[1] if len(sys.argv) > 1 else "Pellan4-SIM0001"
    try:
        robot = kz.Robot(serial)
        if robot.fault():
            robot.ClearFault()
        robot.Enable()
        wait_for(robot.operational, 30, "enabling")

        robot.SwitchMode(kz.Mode.NRT_PLAN_EXECUTION)
        plans = robot.plan_list()
        print(f"Plans: {plans}")
        if not plans:
            raise RuntimeError("the robot has no plans")
        step_through(robot, sys.argv[2] if len(sys.argv) > 2 else plans[0])

        robot.SwitchMode(kz.Mode.NRT_PRIMITIVE_EXECUTION)
        move_first_joint(robot, 10.0)
        move_first_joint(robot, -10.0)

        for name, value in robot.global_variables().items():
            print(f"Global variable {name} = {value!r}")
        robot.Stop()
    except (RuntimeError, ValueError) as error:
        print(f"Error: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
