#!/usr/bin/env python3
"""A short tour of the Python module: connects, prints the robot information,
enables the robot and switches it into joint position mode and back to IDLE,
reads the model's mass matrix and flange Jacobian at the current joint
positions, and lists the tools.

    robot_tour.py [SERIAL_NUMBER]
"""

import sys
import time

import numpy as np

import korvanzelt as kz


def wait_for(condition, seconds):
    deadline = time.monotonic() + seconds
    while not condition():
        if time.monotonic() > deadline:
            raise RuntimeError("the robot did not get there in time")
        time.sleep(0.05)


def main():
    serial = sys.argv[1] if len(sys.argv) > 1 else "Pellan4-SIM0001"
    np.set_printoptions(precision=3, suppress=True, linewidth=120)
    try:
        robot = kz.Robot(serial)
        info = robot.info()
        print(f"Robot {info.serial_num}: {info.model_name}, {info.DoF} joints, "
              f"software {info.software_ver}")
        if robot.fault():
            robot.ClearFault()
        robot.Enable()
        wait_for(robot.operational, 10.0)
        # A switch returns once the robot is in the mode.
        for mode in (kz.Mode.NRT_JOINT_POSITION, kz.Mode.IDLE):
            robot.SwitchMode(mode)
            mode = robot.mode()  # 12 (automatic recovery) has no name
            print(f"Mode: {kz.kModeNames.get(mode, int(mode))}")

        model = kz.Model(robot)
        arm = robot.states()[kz.JointGroup.ARMS]
        model.Update(arm.q, arm.dq)
        print(f"Joint positions: {np.array(arm.q)}")
        print(f"Mass matrix M:\n{model.M()}")
        print(f"Jacobian J of the flange:\n{model.J('flange')}")

        tools = kz.Tool(robot)
        print(f"Tools: {tools.list()}, active: {tools.name()}")
    except (RuntimeError, ValueError) as error:
        print(f"Error: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
