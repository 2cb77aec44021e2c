#!/usr/bin/env python3
"""Runs a Python example against the simulated controller: starts the
simulator in a fault (the example clears it), runs the script with the built
module on the import path, then stops the simulator."""

import argparse
import os
import subprocess
import sys

from sim_driver import Sim


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--sim", required=True)
    parser.add_argument("--module-dir", required=True)
    parser.add_argument("--script", required=True)
    parser.add_argument("--serial", default="Pellan4-SIM0001")
    # The C++ demo's other options do not apply here.
    args, _ = parser.parse_known_args()

    sim = Sim(args.sim, args.serial)
    try:
        sim.ask(cmd="fault")
        env = dict(os.environ, PYTHONPATH=args.module_dir)
        return subprocess.run([sys.executable, args.script, args.serial], env=env,
                              timeout=120).returncode
    finally:
        sim.stop()


if __name__ == "__main__":
    sys.exit(main())
