#!/usr/bin/env python3
"""Lists the robot's tools and work coordinates, adds a tool and a work
coordinate, switches to the tool, shows what the controller stored, and puts
everything back as it was.

    tools_and_work_coords.py [SERIAL_NUMBER]

The changes need the robot in IDLE.
"""

import sys

import korvanzelt as kz


def numbers(values):
    # The controller keeps 32-bit floats: print what matters of them.
    return "[" + ", ".join(f"{v:.3f}" for v in values) + "]"


def show_tool(tools, name):
    params = tools.params(name)
    print(f"  {name}: mass {params.mass:.3f} kg, CoM {numbers(params.CoM)}, "
          f"TCP {numbers(params.tcp_location)}")


def main():
    serial = sys.argv[1] if len(sys.argv) > 1 else "Pellan4-SIM0001"
    try:
        robot = kz.Robot(serial)
        if robot.mode() != kz.Mode.IDLE:
            robot.SwitchMode(kz.Mode.IDLE)
        tools, coords = kz.Tool(robot), kz.WorkCoord(robot)

        print(f"Tools: {tools.list()}, active: {tools.name()}")
        previous = tools.name()
        probe = kz.ToolParams()
        probe.mass = 0.5
        probe.CoM = [0.0, 0.0, 0.04]
        probe.inertia = [2e-4, 2e-4, 1e-4, 0.0, 0.0, 0.0]
        probe.tcp_location = [0.0, 0.0, 0.12, 1.0, 0.0, 0.0, 0.0]
        tools.Add("ExampleProbe", probe)
        tools.Switch("ExampleProbe")
        print(f"Active after the switch: {tools.name()}")
        show_tool(tools, "ExampleProbe")
        tools.Switch(previous)
        tools.Remove("ExampleProbe")

        print(f"Work coordinates: {coords.list()}")
        coords.Add("ExampleFixture", [0.4, -0.2, 0.05, 1.0, 0.0, 0.0, 0.0])
        print(f"  ExampleFixture: {numbers(coords.pose('ExampleFixture'))}")
        coords.Update("ExampleFixture", [0.4, -0.2, 0.10, 1.0, 0.0, 0.0, 0.0])
        print(f"  after the update: {numbers(coords.pose('ExampleFixture'))}")
        coords.Remove("ExampleFixture")
        print(f"Tools: {tools.list()}; work coordinates: {coords.list()}")
    except (RuntimeError, ValueError) as error:
        print(f"Error: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
