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
