"""A service keeps the robot it was built on: dropping the Robot object, or
never naming it, and collecting it leaves every service working. Each case runs
in a process of its own, so a crash fails the case instead of ending pytest."""

import os
import subprocess
import sys

import pytest

import korvanzelt as kz

# Per service: how to build it on `robot`, and a use that reaches the robot
# itself (not only the shared link), printing what the controller answered.
SERVICES = {
    "WorkCoord": ("kz.WorkCoord(robot)",
                  "service.Add('Bench', [0.25, 0, 0, 1, 0, 0, 0]); print(service.pose('Bench'))",
                  "[0.25, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0]"),
    "Device": ("kz.Device(robot)", "print(service.params('Gripper')['fingers'])", "2"),
    "Gripper": ("kz.Gripper(robot)",
                "service.Enable('ParallelGripper'); print(service.params().name)",
                "ParallelGripper"),
    "FileIO": ("kz.FileIO(robot)", "print(service.traj_files_list())", "[]"),
    "Maintenance": ("kz.Maintenance(robot)",
                    "try:\n"
                    "    service.CalibrateJointTorqueSensors(kz.JointGroup.ARMS, [9.0] * 7)\n"
                    "except ValueError as e:\n"
                    "    print(str(e).split('] ', 1)[1])",
                    "Input parameter [cali_posture] contains value outside the valid range"),
    "Model": ("kz.Model(robot)",
              "print(service.reachable([0.3, 0, 0.4, 1, 0, 0, 0], [0.0] * 7, False)[0])",
              "True"),
    "Safety": ("kz.Safety(robot, 'tondri')",
               "service.SetJointOutputTorqueRegulator(); print(len(service.current_limits().q_min))",
               "7"),
    "Tool": ("kz.Tool(robot)",
             "service.Add('Probe', kz.ToolParams()); print(sorted(service.list()))",
             "['Flange', 'Probe']"),
}

SCRIPT = """
import gc, sys
import korvanzelt as kz
serial, style, make, use = sys.argv[1:5]
if style == "unnamed":
    service = eval(make.replace("robot", "kz.Robot(serial, verbose=False)"))
else:
    robot = kz.Robot(serial, verbose=False)
    service = eval(make)
    del robot
gc.collect()
# Fill freed memory with fresh objects so that a use of a freed robot shows.
churn = [bytearray(b"\\xa5" * size) for size in range(8, 512, 8) for _ in range(64)]
del churn
exec(use)
del service
gc.collect()
"""


@pytest.mark.parametrize("style", ["unnamed", "deleted"])
@pytest.mark.parametrize("name", sorted(SERVICES))
def test_service_outlives_the_dropped_robot(sim, name, style):
    make, use, printed = SERVICES[name]
    env = dict(os.environ, MALLOC_PERTURB_="165")
    result = subprocess.run([sys.executable, "-c", SCRIPT, sim.serial, style, make, use],
                            capture_output=True, text=True, timeout=60, env=env)
    assert result.returncode == 0, result.stderr
    assert result.stdout.strip() == printed


def test_every_service_class_has_a_case():
    services = {"Device", "FileIO", "Gripper", "Maintenance", "Model", "Safety", "Tool",
                "WorkCoord"}
    assert {name for name in services if hasattr(kz, name)} <= set(SERVICES)
