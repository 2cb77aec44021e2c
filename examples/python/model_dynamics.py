#!/usr/bin/env python3
"""Builds the kinematic model of a robot and prints, at the arm's current
joint positions and velocities, the mass matrix, the gravity torques, the
flange's Jacobian and its pose.

    model_dynamics.py [SERIAL_NUMBER] [LINK]

LINK defaults to "flange"; the model's links are listed first.
"""

import sys

import numpy as np

import korvanzelt as kz


def main():
    serial = sys.argv[1] if len(sys.argv) > 1 else "Pellan4-SIM0001"
    link = sys.argv[2] if len(sys.argv) > 2 else "flange"
    np.set_printoptions(precision=4, suppress=True, linewidth=120)
    try:
        robot = kz.Robot(serial)
        model = kz.Model(robot)
        print(f"Links: {model.link_names()}")
        arm = robot.states()[kz.JointGroup.ARMS]
        print(f"Joint positions [rad]: {np.array(arm.q)}")
        model.Update(arm.q, arm.dq)
        print(f"Mass matrix M ({model.M().shape[0]}x{model.M().shape[1]}):\n{model.M()}")
        print(f"Gravity torques g [Nm]: {model.g()}")
        print(f"Jacobian J of {link} (6x{model.J(link).shape[1]}):\n{model.J(link)}")
        print(f"Pose T of {link}:\n{model.T(link)}")
    except (RuntimeError, ValueError) as error:
        print(f"Error: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
