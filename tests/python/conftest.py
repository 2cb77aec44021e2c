"""Shared fixtures: the simulated controller as a separate process, driven
over its JSON-lines control protocol."""

import gc
import json
import os
import select
import subprocess
import sys
import threading
import time
import uuid

import pytest


class SimController:
    """One korvanzelt-sim process for one serial number."""

    def __init__(self, serial, answer_timeout=10.0):
        self.serial = serial
        self.answer_timeout = answer_timeout
        self.proc = subprocess.Popen(
            [os.environ["KORVANZELT_SIM"], "--serial", serial, "--rt-hz", "1000",
             "--stream-hz", "200"],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, bufsize=1)
        ready = self._read_line()
        if not ready.get("ready"):
            self.proc.kill()
            raise RuntimeError(f"simulator did not start: {ready}")

    def _read_line(self):
        ready, _, _ = select.select([self.proc.stdout], [], [], self.answer_timeout)
        if not ready:
            raise TimeoutError("simulator did not answer")
        line = self.proc.stdout.readline()
        if not line:
            raise RuntimeError(f"simulator exited with {self.proc.wait()}")
        return json.loads(line)

    def ask(self, **command):
        self.proc.stdin.write(json.dumps(command) + "\n")
        self.proc.stdin.flush()
        answer = self._read_line()
        if not answer.get("ok"):
            raise RuntimeError(f"simulator refused {command}: {answer}")
        return answer

    def set(self, **fields):
        return self.ask(cmd="set", fields=fields)

    def state(self):
        return self.ask(cmd="get")["state"]

    def requests(self, procedure=None, service="operations"):
        found = self.ask(cmd="requests")["requests"]
        return [r for r in found if r["service"] == service
                and (procedure is None or r["procedure"] == procedure)]

    def script(self, procedure, **options):
        return self.ask(cmd="script", procedure=procedure, **options)

    def stop(self):
        try:
            if self.proc.poll() is None:
                self.ask(cmd="quit")
        finally:
            self.proc.stdin.close()
            try:
                self.proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()


def wait_until(condition, timeout=5.0, interval=0.01):
    """Polls `condition` until it is true; fails after `timeout` seconds."""
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError("condition not met before the deadline")
        time.sleep(interval)


def assert_no_thread_runs_during(call, at_least=0.2):
    """Runs call while another Python thread counts, one step a millisecond,
    and checks that the count stood still for the whole call, which took at
    least `at_least` seconds: a call that let go of the interpreter lock while
    it waited would have let the count run on. Returns what call returned."""
    count = [0]
    done = threading.Event()

    def tick():
        while not done.is_set():
            count[0] += 1
            time.sleep(0.001)

    ticker = threading.Thread(target=tick)
    ticker.start()
    interval = sys.getswitchinterval()
    collecting = gc.isenabled()
    try:
        wait_until(lambda: count[0] > 0)
        # The interpreter hands its lock over on a timer as well, and the
        # collector may run a finalizer that lets it go. A long timer and no
        # collection leave only the hand-overs that code asks for, which is
        # what is under test. A wait already timed on the old interval still
        # ends in one hand-over: the sleep lets it end before the count is read.
        gc.disable()
        sys.setswitchinterval(30)
        time.sleep(0.05)
        before = count[0]
        started = time.monotonic()
        result = call()
        finished = time.monotonic()
        after = count[0]
        sys.setswitchinterval(interval)
        # The counter is still alive, so standing still was the call's doing.
        wait_until(lambda: count[0] > after + 1)
    finally:
        sys.setswitchinterval(interval)
        if collecting:
            gc.enable()
        done.set()
        ticker.join(timeout=10)
    assert finished - started >= at_least, "the call did not wait long enough to tell"
    # A call that let go of the lock while it waited would have let the count
    # run for most of its milliseconds; a stray hand-over or two around the
    # call, which a loaded machine shows now and then, is not that.
    assert after - before <= 5, f"another thread ran {after - before} steps during the call"
    return result


def unique_serial(model="Pellan4"):
    return f"{model}-PY{uuid.uuid4().hex[:10].upper()}"


@pytest.fixture
def sim():
    controller = SimController(unique_serial())
    yield controller
    controller.stop()
