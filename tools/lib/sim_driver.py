"""The simulated controller as a child process, steered by JSON lines."""

import json
import subprocess
import threading


class Sim:
    def __init__(self, path, serial, rt_hz=1000, stream_hz=100):
        self.proc = subprocess.Popen(
            [path, "--serial", serial, "--rt-hz", str(rt_hz), "--stream-hz", str(stream_hz)],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, bufsize=1)
        self.lock = threading.Lock()
        ready = json.loads(self.proc.stdout.readline())
        if not ready.get("ready"):
            raise RuntimeError(f"simulator did not start: {ready}")

    def ask(self, **command):
        with self.lock:
            self.proc.stdin.write(json.dumps(command) + "\n")
            self.proc.stdin.flush()
            answer = json.loads(self.proc.stdout.readline())
        if not answer.get("ok"):
            raise RuntimeError(f"simulator refused {command}: {answer}")
        return answer

    def stop(self):
        try:
            self.ask(cmd="quit")
        finally:
            self.proc.stdin.close()
            self.proc.wait(timeout=10)
