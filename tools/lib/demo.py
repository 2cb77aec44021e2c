#!/usr/bin/env python3
"""Runs an example against the simulated controller.

Starts the simulator (in a fault first with --fault), starts the example, and
once the example says it is connected, has the controller publish one event of
every level and counts the heartbeats the controller receives over one second.
With --check it exits non-zero unless the example succeeded, printed every
--expect text, saw all the events, and the heartbeat came at about 20 Hz.
"""

import argparse
import subprocess
import sys
import threading
import time

from sim_driver import Sim

EVENTS = [
    (1, 1001, "Program started", "None", "Operator started a program", "None"),
    (2, 2017, "Joint 4 close to its position limit", "Motion may stop", "Target near limit",
     "Move the joint away from the limit"),
    (3, 3005, "Path planning failed", "Primitive aborted", "Unreachable target",
     "Choose a reachable target"),
    (4, 4002, "Emergency stop pressed", "Robot stopped", "E-stop circuit opened",
     "Release the emergency stop and clear the fault"),
]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--sim", required=True)
    parser.add_argument("--example", required=True)
    parser.add_argument("--serial", default="Pellan4-SIM0001")
    parser.add_argument("--seconds", default="1")
    parser.add_argument("--check", action="store_true")
    parser.add_argument("--fault", action="store_true", help="start the controller in a fault")
    parser.add_argument("--expect", action="append", default=[], help="text the example prints")
    parser.add_argument("--no-link-check", action="store_true",
                        help="check only the exit status and the expected texts")
    args = parser.parse_args()

    sim = Sim(args.sim, args.serial)
    if args.fault:
        sim.ask(cmd="fault")
    rate = {}

    def on_connected():
        for level, event_id, description, consequences, causes, actions in EVENTS:
            sim.ask(cmd="event", level=level, id=event_id, description=description,
                    consequences=consequences, probable_causes=causes,
                    recommended_actions=actions)
        first = sim.ask(cmd="heartbeats")["count"]
        start = time.monotonic()
        time.sleep(1.0)
        last = sim.ask(cmd="heartbeats")["count"]
        rate["hz"] = (last - first) / (time.monotonic() - start)
        # A window that outlived the example counted a silent link.
        rate["whole"] = example.poll() is None

    example = subprocess.Popen([args.example, args.serial, args.seconds],
                               stdout=subprocess.PIPE, text=True, bufsize=1)
    output = []
    worker = None
    for line in example.stdout:
        print(line, end="", flush=True)
        output.append(line)
        if line.strip() == "connected" and worker is None:
            worker = threading.Thread(target=on_connected)
            worker.start()
    code = example.wait()
    if worker is not None:
        worker.join()
    sim.stop()

    if "hz" in rate:
        print(f"heartbeat rate seen by the controller: {rate['hz']:.1f} Hz")
    if not args.check:
        return code
    text = "".join(output)
    problems = []
    if code != 0:
        problems.append(f"example exited with {code}")
    for expected in args.expect:
        if expected not in text:
            problems.append(f"no [{expected}] in the output")
    if not args.no_link_check:
        if f"events received: {len(EVENTS)}" not in text:
            problems.append("not every event arrived")
        if not rate.get("whole", False):
            problems.append("the example ended before the heartbeat window did")
        elif not 12.0 <= rate.get("hz", 0.0) <= 21.0:
            problems.append(f"heartbeat rate {rate.get('hz')}")
    for problem in problems:
        print(f"demo check failed: {problem}", file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
