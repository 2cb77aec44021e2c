#!/usr/bin/env python3
"""Enables a gripper, prints its limits, initialises it, opens it to a width,
grasps with a force, and prints its state along the way.

    gripper.py [SERIAL_NUMBER] [GRIPPER_NAME]

GRIPPER_NAME defaults to "ParallelGripper"; the devices are listed first.
"""

import sys
import time

import korvanzelt as kz


def settle(gripper, seconds=5.0):
    # Let the fingers start, then wait (bounded) until they stop.
    time.sleep(0.2)
    deadline = time.monotonic() + seconds
    while gripper.states().is_moving and time.monotonic() < deadline:
        time.sleep(0.05)
    states = gripper.states()
    print(f"  width {states.width:.4f} m, force {states.force:.1f} N, moving: {states.is_moving}")


def main():
    serial = sys.argv[1] if len(sys.argv) > 1 else "Pellan4-SIM0001"
    name = sys.argv[2] if len(sys.argv) > 2 else "ParallelGripper"
    try:
        robot = kz.Robot(serial)
        print(f"Devices: {kz.Device(robot).list()}")
        gripper = kz.Gripper(robot)
        gripper.Enable(name)
        limits = gripper.params()
        print(f"{limits.name}: width {limits.min_width}..{limits.max_width} m, "
              f"velocity {limits.min_vel}..{limits.max_vel} m/s, "
              f"force {limits.min_force}..{limits.max_force} N")
        print("Initialising")
        gripper.Init()
        settle(gripper)
        print("Moving to 0.05 m")
        gripper.Move(0.05, limits.max_vel, limits.max_force)
        settle(gripper)
        print("Grasping with 20 N")
        gripper.Grasp(20.0)
        settle(gripper)
        gripper.Disable()
    except (RuntimeError, ValueError) as error:
        print(f"Error: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
