#!/usr/bin/env python3
"""Connects to a robot and prints what it reports: its information, mode,
operational status, the states of each joint group, the digital inputs and
the event log.

    robot_status.py [SERIAL_NUMBER] [SECONDS]

SERIAL_NUMBER defaults to the simulated controller's (Pellan4-SIM0001);
SECONDS is how long to watch the states (default 1).
"""

import sys
import time

import korvanzelt as kz


def print_info(robot):
    info = robot.info()
    print(f"Serial number: {info.serial_num}")
    print(f"Model: {info.model_name}, software {info.software_ver}")
    print(f"Degrees of freedom: {info.DoF} ({info.DoF_m} arm, {info.DoF_e} external)")
    print(f"Joint limits [rad]: {[f'{lo:.3f}..{hi:.3f}' for lo, hi in zip(info.q_min, info.q_max)]}")
    print(f"Force-torque sensor: {'yes' if info.has_FT_sensor else 'no'}")


def print_status(robot):
    print(f"Connected: {robot.connected()}")
    print(f"Mode: {kz.kModeNames.get(robot.mode(), robot.mode().name)}")
    status = robot.operational_status()
    print(f"Operational status: {kz.kOpStatusNames[status]}")
    print(f"Operational: {robot.operational()}, fault: {robot.fault()}, "
          f"E-stop released: {robot.estop_released()}")


def print_states(robot, seconds):
    deadline = time.monotonic() + seconds
    while True:
        for group, states in robot.states().items():
            q = ", ".join(f"{v:.3f}" for v in states.q)
            pose = ", ".join(f"{v:.3f}" for v in states.tcp_pose)
            print(f"{kz.kJointGroupNames[group]} t={states.timestamp[0]}.{states.timestamp[1]:09d}"
                  f" q=[{q}] tcp=[{pose}]")
        if time.monotonic() >= deadline:
            break
        time.sleep(0.25)


def main():
    serial = sys.argv[1] if len(sys.argv) > 1 else "Pellan4-SIM0001"
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 1.0
    try:
        robot = kz.Robot(serial)
        print_info(robot)
        print_status(robot)
        print_states(robot, seconds)
        inputs = robot.digital_inputs()
        print(f"Digital inputs on: {[port for port, on in enumerate(inputs) if on]}")
        events = robot.event_log()
        print(f"Events: {len(events)}")
        for event in events:
            print(f"  [{event.level.name}] {event.id}: {event.description}")
    except (RuntimeError, ValueError) as error:
        print(f"Error: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
