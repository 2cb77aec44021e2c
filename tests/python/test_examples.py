"""The Python examples run against the simulated controller."""

import os
import subprocess
import sys

import pytest

import korvanzelt as kz

# Runs once the module registers Robot; until then the file collects nothing.
if not hasattr(kz, "Robot"):
    pytest.skip("korvanzelt.Robot is not registered yet", allow_module_level=True)


def run_example(name, *args):
    path = os.path.join(os.environ["KORVANZELT_EXAMPLES"], name)
    return subprocess.run([sys.executable, path, *args], capture_output=True, text=True,
                          timeout=60)


def test_robot_status_prints_what_the_controller_reports(sim):
    sim.set(digital_inputs=[port in (2, 17) for port in range(24)])
    result = run_example("robot_status.py", sim.serial, "0.5")
    assert result.returncode == 0, result.stderr
    out = result.stdout
    assert f"Serial number: {sim.serial}" in out
    assert "Model: Pellan4" in out
    assert "Connected: True" in out
    assert "Digital inputs on: [2, 17]" in out
    assert "ARMS t=" in out


def test_robot_status_fails_cleanly_without_a_controller():
    result = run_example("robot_status.py", "Pellan4_X_Y")
    assert result.returncode == 1
    assert "Format of the provided robot serial number [Pellan4_X_Y] is invalid" in result.stderr


def test_tools_and_work_coords_change_the_controller_and_put_it_back(sim):
    result = run_example("tools_and_work_coords.py", sim.serial)
    assert result.returncode == 0, result.stderr
    out = result.stdout
    assert "Tools: ['Flange'], active: Flange" in out
    assert "Active after the switch: ExampleProbe" in out
    assert ("ExampleProbe: mass 0.500 kg, CoM [0.000, 0.000, 0.040], "
            "TCP [0.000, 0.000, 0.120, 1.000, 0.000, 0.000, 0.000]") in out
    assert "ExampleFixture: [0.400, -0.200, 0.050, 1.000, 0.000, 0.000, 0.000]" in out
    assert "after the update: [0.400, -0.200, 0.100, 1.000, 0.000, 0.000, 0.000]" in out
    assert out.rstrip().endswith("Tools: ['Flange']; work coordinates: ['Table']")
    robot = kz.Robot(sim.serial, verbose=False)
    assert (kz.Tool(robot).name(), kz.WorkCoord(robot).list()) == ("Flange", ["Table"])


def test_model_dynamics_prints_the_model_at_the_arms_positions(sim):
    import numpy as np
    q = [0.2, -0.5, 0.1, 1.2, 0.0, 0.7, -0.3]
    sim.set(**{"joint_groups.0.link_position": q})
    result = run_example("model_dynamics.py", sim.serial, "link5")
    assert result.returncode == 0, result.stderr
    robot = kz.Robot(sim.serial, verbose=False)
    model = kz.Model(robot)
    arm = robot.states()[kz.JointGroup.ARMS]
    assert arm.q == pytest.approx(q, abs=1e-6) and arm.dq == [0.0] * 7
    model.Update(arm.q, arm.dq)
    np.set_printoptions(precision=4, suppress=True, linewidth=120)
    for text in (f"Joint positions [rad]: {np.array(arm.q)}", f"Mass matrix M (7x7):\n{model.M()}",
                 f"Gravity torques g [Nm]: {model.g()}",
                 f"Jacobian J of link5 (6x7):\n{model.J('link5')}",
                 f"Pose T of link5:\n{model.T('link5')}"):
        assert text in result.stdout


def test_file_transfer_round_trips_a_trajectory_and_saves_the_meshes(sim, tmp_path):
    result = run_example("file_transfer.py", sim.serial, str(tmp_path))
    assert result.returncode == 0, result.stderr
    written = (tmp_path / "upload" / "example.traj").read_bytes()
    stored = {f["name"]: bytes.fromhex(f["hex"])
              for f in sim.ask(cmd="files", store="traj")["files"]}
    assert stored == {"example.traj": written}
    assert (tmp_path / "download" / "example.traj").read_bytes() == written
    assert "Trajectory files: ['example.traj']" in result.stdout
    assert written.decode() in result.stdout
    meshes = sorted(f["name"].rsplit("/", 1)[-1]
                    for f in sim.ask(cmd="files", store="mesh")["files"])
    assert sorted(p.name for p in (tmp_path / "meshes").iterdir()) == meshes
    assert f"Collision meshes in {tmp_path / 'meshes'}: {meshes}" in result.stdout


def test_robot_tour_switches_modes_and_reads_the_model(sim):
    sim.ask(cmd="fault")
    result = run_example("robot_tour.py", sim.serial)
    assert result.returncode == 0, result.stderr
    out = result.stdout
    assert f"Robot {sim.serial}: Pellan4, 7 joints" in out
    # The library's own log lines may come between the example's.
    assert [line for line in out.splitlines() if line.startswith("Mode: ")] == [
        "Mode: NRT_JOINT_POSITION", "Mode: IDLE"]
    assert "Tools: ['Flange'], active: Flange" in out
    # The controller saw both switches, and the arm was enabled out of its fault.
    state = sim.state()
    assert state["ctrl_mode"] == kz.Mode.IDLE.value and state["safety_state"] == 12
    assert "Mass matrix M:\n[[" in out and "Jacobian J of the flange:\n[[" in out


def test_gripper_moves_and_grasps_the_object_the_controller_holds(sim):
    sim.ask(cmd="services", set={"gripper_object_width": 0.02})
    result = run_example("gripper.py", sim.serial)
    assert result.returncode == 0, result.stderr
    out = result.stdout
    assert "Devices: ['Gripper', 'ParallelGripper']" in out
    assert ("ParallelGripper: width 0.0..0.07999999821186066 m" in out
            or "ParallelGripper: width 0.0..0.08 m" in out)
    lines = [line.strip() for line in out.splitlines() if line.startswith("  width")]
    assert len(lines) == 3
    assert lines[1].startswith("width 0.0500 m")
    assert lines[2].startswith("width 0.0200 m, force 20.0 N")


def test_plans_and_primitives_steps_a_plan_and_moves_the_arm_there_and_back(sim):
    sim.set(**{"joint_groups.0.link_position": [0.35, 0.0, 0.0, 1.0, 0.0, 0.5, 0.0]})
    result = run_example("plans_and_primitives.py", sim.serial, "PLAN-PickAndPlace")
    assert result.returncode == 0, result.stderr
    out = result.stdout
    nodes = ["  node 1 Approach: MoveL", "  node 2 Grasp: Grasp", "  node 3 Lift: MoveL",
             "  node 4 Place: MoveL", "Plan PLAN-PickAndPlace ended"]
    assert out[out.index(nodes[0]):].splitlines()[:5] == nodes
    # 0.35 rad is 20.05 degrees: 10 degrees on, then back.
    assert "MoveJ reached joint 1 at 30.1 deg\nMoveJ reached joint 1 at 20.1 deg\n" in out
    assert "Global variable counter = 0\n" in out
    calls = sim.ask(cmd="programs")["programs"]["primitive_calls"]
    assert [c["text"].split("(")[0] for c in calls] == ["MoveJ", "MoveJ"]
    position = sim.state()["joint_groups"][0]["link_position"][0]
    assert abs(position - 0.35) < 1e-3
