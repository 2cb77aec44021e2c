#!/usr/bin/env python3
"""Runs the joint-position streaming example against the simulated controller.

Starts the simulator as it powers up, runs the example (which enables the robot), then asks the
controller what it received. With --check it exits non-zero unless the example
succeeded, the controller received every command it sent with none lost or out
of order, and the arm ended where the motion leads (the target the example
names, 0.2 rad from the start on every joint).
"""

import argparse
import re
import subprocess
import sys

from sim_driver import Sim

DISPLACEMENT = 0.2  # rad, as the example moves every joint
TOLERANCE = 0.01


def joints(text, label):
    match = re.search(re.escape(label) + r" \[([^\]]*)\]", text)
    return [float(v) for v in match.group(1).split(",")] if match else None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--sim", required=True)
    parser.add_argument("--example", required=True)
    parser.add_argument("--serial", default="Pellan4-SIM0001")
    parser.add_argument("--seconds", default="2")
    parser.add_argument("--check", action="store_true")
    args = parser.parse_args()

    sim = Sim(args.sim, args.serial)
    try:
        example = subprocess.run([args.example, args.serial, args.seconds],
                                 stdout=subprocess.PIPE, text=True, timeout=120)
        print(example.stdout, end="", flush=True)
        summary = sim.ask(cmd="motion_summary")
    finally:
        sim.stop()
    print(f"controller received {summary['received']} commands: {summary['lost']} lost, "
          f"{summary['reordered']} out of order")
    if not args.check:
        return example.returncode

    problems = []
    if example.returncode != 0:
        problems.append(f"example exited with {example.returncode}")
    sent = re.search(r"commands sent: (\d+)", example.stdout)
    expected = round(float(args.seconds) * 1000)
    if not sent or int(sent.group(1)) != expected:
        problems.append(f"the example did not send {expected} commands")
    elif summary["received"] != int(sent.group(1)):
        problems.append(f"the controller received {summary['received']} of {sent.group(1)}")
    if summary["lost"] != 0 or summary["reordered"] != 0:
        problems.append("commands were lost or reordered")
    start = joints(example.stdout, "start positions:")
    target = joints(example.stdout, "target positions:")
    final = joints(example.stdout, "final positions:")
    if not start or not target or not final or not len(start) == len(target) == len(final):
        problems.append("no start, target or final positions")
    elif any(abs(abs(t - s) - DISPLACEMENT) > 1e-3 for s, t in zip(start, target)):
        problems.append(f"the target is not {DISPLACEMENT} rad from the start: {start} -> {target}")
    elif any(abs(f - t) > TOLERANCE for t, f in zip(target, final)):
        problems.append(f"the arm did not follow: {start} -> {final}, not {target}")
    for problem in problems:
        print(f"stream example check failed: {problem}", file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
